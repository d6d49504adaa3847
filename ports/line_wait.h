// The short wait of a line that has nothing new to report. The verifier
// polls the driver back to back; waiting a few milliseconds on the device
// before answering such a poll keeps a waiting node off the processor while
// a byte that arrives still ends the wait at once.
#ifndef PORTS_LINE_WAIT_H_
#define PORTS_LINE_WAIT_H_

#include "platform/port_line.h"

namespace ports {

// Longest wait of one poll.
constexpr int kLineIdleWaitMs = 5;

// Waits up to `timeout_ms` for `events` (POLLIN, POLLOUT) on `fd`. With
// `fd` below 0, a device that has gone away, it simply sleeps that long, so
// a dead descriptor that is always "ready" cannot turn the wait into a spin.
// True when the descriptor became ready.
bool WaitOnLine(int fd, short events, int timeout_ms = kLineIdleWaitMs);

// Whether a status answer says nothing new since the last one.
inline bool SameStatus(const platform::LineStatus& a, const platform::LineStatus& b) {
  return a.carrier == b.carrier && a.output_empty == b.output_empty &&
         a.input_ready == b.input_ready;
}

}  // namespace ports

#endif  // PORTS_LINE_WAIT_H_
