// The system clock as the verifier sees it: a BIOS-like tick count and the
// time of day in hundredths, both counted on the monotonic clock from the
// local time of day at start, and the local date and time from the wall
// clock.
//
// DOS never moved its clock under a running door; Linux does (NTP, a
// sysop's `date`, daylight saving changing the local time). Every time
// limit and wait of a run is the difference of two tick or time-of-day
// readings, so those readings follow the monotonic clock: a step of the
// wall clock during a run moves neither. Only the dates and times that are
// printed (the log, the directory's record, the connection line) read the
// wall clock.
#ifndef PLATFORM_REAL_CLOCK_H_
#define PLATFORM_REAL_CLOCK_H_

#include <cstdint>
#include <ctime>

#include "platform/clock.h"
#include "platform/tick_schedule.h"

namespace platform {

// The two clocks a RealClock reads. A seam, so a test can step the wall
// clock under a running clock.
class TimeSources {
 public:
  virtual ~TimeSources() = default;
  // CLOCK_REALTIME: the wall clock, which may jump either way.
  virtual timespec Wall() = 0;
  // CLOCK_MONOTONIC: steady, never set.
  virtual timespec Monotonic() = 0;
};

// The system's CLOCK_REALTIME and CLOCK_MONOTONIC.
TimeSources& SystemTimeSources();

class RealClock : public Clock, public TickSchedule {
 public:
  // Takes the local time of day from the wall clock once, now; from then on
  // Ticks() and TimeOfDay() advance by the monotonic clock alone and wrap
  // at midnight as the BIOS count does.
  explicit RealClock(TimeSources& sources = SystemTimeSources());

  // Seconds of the run's time of day × 1,573,040 / 86,400 (about 18.2 a
  // second), rounded down.
  uint32_t Ticks() override;
  // The run's time of day in seconds since midnight, cut to hundredths.
  float TimeOfDay() override;
  // The local date and time on the wall clock, as it reads now.
  LocalDateTime Now() override;
  // Sleeps until the next tick boundary, when a wait loop has something
  // new to see (a signal ends the sleep early).
  void Idle() override;

  // The monotonic time (CLOCK_MONOTONIC, nanoseconds) at which the tick
  // count next changes: the start of the tick after the current one. A wait
  // that sleeps until then wakes with Ticks() one further.
  int64_t NextTickMonotonicNanos();
  // The same, as the tick schedule a waiting line asks.
  int64_t NextTickNs() override { return NextTickMonotonicNanos(); }

 private:
  // Microseconds of the monotonic clock since this clock was made, and the
  // run's time of day in microseconds since midnight at that point.
  int64_t ElapsedMicros();
  int64_t MicrosOfDay(int64_t elapsed_micros) const;
  // The next tick boundary after the monotonic time given.
  int64_t NextTickAfter(int64_t monotonic_nanos) const;

  TimeSources& sources_;
  int64_t start_micros_of_day_ = 0;
  int64_t start_monotonic_nanos_ = 0;
};

}  // namespace platform

#endif  // PLATFORM_REAL_CLOCK_H_
