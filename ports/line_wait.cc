/*
 * Turns an absolute deadline into a poll or a sleep of the time left.
 */
#include "ports/line_wait.h"

#include <poll.h>

#include <ctime>

#include "platform/tick_schedule.h"

namespace ports {

bool WaitOnLine(int fd, short events, int64_t deadline_ns) {
  const int64_t left = deadline_ns - platform::MonotonicNs();
  if (left <= 0) return false;
  const timespec pause{static_cast<time_t>(left / 1000000000),
                       static_cast<long>(left % 1000000000)};
  if (fd < 0) {
    nanosleep(&pause, nullptr);
    return false;
  }
  pollfd entry{fd, events, 0};
  // A timeout (0) and a signal (-1) both give false; a hang-up counts as ready even with no events
  // asked for.
  return ppoll(&entry, 1, &pause, nullptr) > 0;
}

}  // namespace ports
