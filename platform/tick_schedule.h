// When the BIOS tick count next moves on, for code that waits on a device
// while a polling loop would look at the time: a wait that ends at the next
// tick boundary ends when the loop would first see the time change.
#ifndef PLATFORM_TICK_SCHEDULE_H_
#define PLATFORM_TICK_SCHEDULE_H_

#include <cstdint>

namespace platform {

// CLOCK_MONOTONIC now, in nanoseconds.
int64_t MonotonicNs();

class TickSchedule {
 public:
  virtual ~TickSchedule() = default;
  // The next tick boundary after now, in CLOCK_MONOTONIC nanoseconds.
  virtual int64_t NextTickNs() = 0;
  // CLOCK_MONOTONIC now, as a line counts its long bounds (minutes, not
  // the wait of one poll); a test moves it on to reach them at once.
  virtual int64_t NowNs() { return MonotonicNs(); }
};

}  // namespace platform

#endif  // PLATFORM_TICK_SCHEDULE_H_
