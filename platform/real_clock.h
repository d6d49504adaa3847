// The system clock as the verifier sees it: a BIOS-like tick count emulated
// from the local time of day, the time of day in hundredths, the local date.
#ifndef PLATFORM_REAL_CLOCK_H_
#define PLATFORM_REAL_CLOCK_H_

#include "platform/clock.h"
#include "platform/tick_schedule.h"

namespace platform {

class RealClock : public Clock, public TickSchedule {
 public:
  // Seconds since local midnight × 1,573,040 / 86,400 (about 18.2 a second).
  uint32_t Ticks() override;
  // Seconds since local midnight, cut to hundredths.
  float TimeOfDay() override;
  LocalDateTime Now() override;
  // Sleeps until the next tick boundary, when a wait loop has something
  // new to see (a signal ends the sleep early).
  void Idle() override;
  int64_t NextTickNs() override;
};

}  // namespace platform

#endif  // PLATFORM_REAL_CLOCK_H_
