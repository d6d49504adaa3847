// The wait of a line that has nothing new to report. The verifier polls the
// driver back to back; a poll that finds nothing new waits on the device
// until something arrives or the polling loop would next see the time move
// on, so a waiting node stays off the processor while a byte that arrives
// still ends the wait at once.
#ifndef PORTS_LINE_WAIT_H_
#define PORTS_LINE_WAIT_H_

#include <cstdint>

#include "platform/port_line.h"

namespace ports {

// Waits until `fd` is ready for `events` (POLLIN, POLLOUT) or CLOCK_MONOTONIC
// reaches `deadline_ns`, whichever comes first; a signal ends it early. With
// `fd` below 0, a device that has gone away, it simply sleeps until then, so
// a dead descriptor that is always "ready" cannot turn the wait into a spin.
// True when the descriptor became ready.
bool WaitOnLine(int fd, short events, int64_t deadline_ns);

// Whether a status answer says nothing new since the last one.
inline bool SameStatus(const platform::LineStatus& a, const platform::LineStatus& b) {
  return a.carrier == b.carrier && a.output_empty == b.output_empty &&
         a.input_ready == b.input_ready;
}

}  // namespace ports

#endif  // PORTS_LINE_WAIT_H_
