#include "ports/line_wait.h"

#include <poll.h>

#include <cerrno>
#include <ctime>

namespace ports {

bool WaitOnLine(int fd, short events, int timeout_ms) {
  if (fd < 0) {
    timespec pause{timeout_ms / 1000, (timeout_ms % 1000) * 1000000L};
    while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
    return false;
  }
  pollfd entry{fd, events, 0};
  int ready = poll(&entry, 1, timeout_ms);
  return ready > 0;
}

}  // namespace ports
