/*
 * Simulated time is a fixed start, split into a day number and microseconds since midnight, plus
 * one running count of elapsed microseconds. Idle and the two Advance methods only add to that
 * count, and each reading is worked out afresh from the sum, so tick count, time of day and date
 * agree.
 */
#include "testing/virtual_clock.h"

#include <chrono>

namespace fakes {

namespace {

// Rounds towards minus infinity where plain division cuts towards zero: FloorDiv(-1, 10) is -1,
// not 0. `b` must not be zero.
int64_t FloorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

}  // namespace

VirtualClock::VirtualClock(const platform::LocalDateTime& start) {
  using namespace std::chrono;
  const sys_days date = year_month_day{year{start.year}, month{static_cast<unsigned>(start.month)},
                                       day{static_cast<unsigned>(start.day)}};
  start_days_ = date.time_since_epoch().count();
  start_micros_ = ((start.hour * 60LL + start.minute) * 60LL + start.second) * 1000000LL +
                  start.hundredths * 10000LL;
}

uint32_t VirtualClock::Ticks() {
  return platform::TickAtMicros((start_micros_ + elapsed_micros_) % platform::kMicrosPerDay);
}

float VirtualClock::TimeOfDay() {
  // Cut to whole hundredths as an integer first: 50,730,250,000 microseconds become 5,073,025,
  // then 50730.25.
  const int64_t micros = (start_micros_ + elapsed_micros_) % platform::kMicrosPerDay;
  return static_cast<float>(micros / 10000) / 100.0f;
}

platform::LocalDateTime VirtualClock::Now() {
  using namespace std::chrono;
  const int64_t total = start_micros_ + elapsed_micros_;
  // Start 23:59:59 plus one second makes exactly one day, so the day number rises by one and
  // `micros` is 0.
  const int64_t day_number = start_days_ + FloorDiv(total, platform::kMicrosPerDay);
  const int64_t micros = total - FloorDiv(total, platform::kMicrosPerDay) * platform::kMicrosPerDay;
  const year_month_day date{sys_days{days{day_number}}};
  platform::LocalDateTime now;
  now.year = static_cast<int>(date.year());
  now.month = static_cast<int>(static_cast<unsigned>(date.month()));
  now.day = static_cast<int>(static_cast<unsigned>(date.day()));
  int64_t seconds = micros / 1000000;
  now.hour = static_cast<int>(seconds / 3600);
  now.minute = static_cast<int>(seconds / 60 % 60);
  now.second = static_cast<int>(seconds % 60);
  now.hundredths = static_cast<int>(micros % 1000000 / 10000);
  return now;
}

void VirtualClock::Idle() {
  ++idle_calls_;
  elapsed_micros_ += idle_step_micros_;
}

void VirtualClock::Advance(double seconds) {
  // Adding 0.5 rounds to the nearest microsecond; zero and negative steps are ignored, so time
  // cannot run back.
  if (seconds > 0) elapsed_micros_ += static_cast<int64_t>(seconds * 1e6 + 0.5);
}

void VirtualClock::AdvanceMicros(int64_t micros) {
  if (micros > 0) elapsed_micros_ += micros;
}

void VirtualClock::SetIdleStep(double seconds) {
  // With a step of 0, Idle still counts its calls but time stands still.
  idle_step_micros_ = seconds > 0 ? static_cast<int64_t>(seconds * 1e6 + 0.5) : 0;
}

double VirtualClock::Elapsed() const {
  return static_cast<double>(elapsed_micros_) / 1e6;
}

}  // namespace fakes
