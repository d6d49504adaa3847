// Test double of the clock: time stands still until a test, a test double
// of the line or a wait loop (through Idle) moves it on.
#ifndef TESTING_VIRTUAL_CLOCK_H_
#define TESTING_VIRTUAL_CLOCK_H_

#include <cstdint>

#include "platform/clock.h"

namespace fakes {

class VirtualClock : public platform::Clock {
 public:
  // Starts at the given local date and time (hundredths included).
  explicit VirtualClock(const platform::LocalDateTime& start = {2024, 12, 21, 14, 5, 0, 0});

  // The tick count follows the time of day: seconds since midnight × 1,573,040
  // / 86,400, rounded down, so it wraps to 0 at midnight as the BIOS count does.
  uint32_t Ticks() override;
  float TimeOfDay() override;
  platform::LocalDateTime Now() override;
  // Moves the time on by the idle step (default 1 ms).
  void Idle() override;

  // Moves the time on; the date follows across midnight.
  void Advance(double seconds);
  void AdvanceMicros(int64_t micros);
  void SetIdleStep(double seconds);
  // Seconds since the clock was made.
  double Elapsed() const;
  // Number of Idle() calls so far.
  uint64_t idle_calls() const { return idle_calls_; }

 private:
  int64_t start_days_;    // days since 1970-01-01 of the start date
  int64_t start_micros_;  // microseconds since midnight at the start
  int64_t elapsed_micros_ = 0;
  int64_t idle_step_micros_ = 1000;
  uint64_t idle_calls_ = 0;
};

}  // namespace fakes

#endif  // TESTING_VIRTUAL_CLOCK_H_
