/*
 * Ticks and time of day follow one path: monotonic nanoseconds since construction are cut to
 * microseconds, added to the starting time of day and reduced to one day. NextTickAfter() runs
 * that path backwards, from a tick number to a monotonic time, so both directions must round
 * alike. Now() stands apart and reads the wall clock afresh.
 */
#include "platform/real_clock.h"

namespace platform {

namespace {

int64_t Nanos(const timespec& t) {
  // Widened before multiplying, so the product is computed in 64 bits whatever the size of time_t.
  return static_cast<int64_t>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

class SystemSources : public TimeSources {
 public:
  timespec Wall() override {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return now;
  }
  timespec Monotonic() override {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now;
  }
};

struct LocalReading {
  std::tm tm;
  long nanos;
};

LocalReading ToLocal(const timespec& wall) {
  LocalReading reading{};
  const time_t seconds = wall.tv_sec;
  localtime_r(&seconds, &reading.tm);
  reading.nanos = wall.tv_nsec;
  // A leap second reads as the last second of its minute.
  if (reading.tm.tm_sec > 59) reading.tm.tm_sec = 59;
  return reading;
}

}  // namespace

TimeSources& SystemTimeSources() {
  static SystemSources sources;
  return sources;
}

RealClock::RealClock(TimeSources& sources) : sources_(sources) {
  start_monotonic_nanos_ = Nanos(sources_.Monotonic());
  const LocalReading local = ToLocal(sources_.Wall());
  // At 14:05:00.25 this is 50,700,250,000.
  start_micros_of_day_ =
      ((local.tm.tm_hour * 60LL + local.tm.tm_min) * 60LL + local.tm.tm_sec) * 1000000LL +
      local.nanos / 1000;
}

int64_t RealClock::ElapsedMicros() {
  const int64_t elapsed = Nanos(sources_.Monotonic()) - start_monotonic_nanos_;
  return elapsed > 0 ? elapsed / 1000 : 0;
}

int64_t RealClock::MicrosOfDay(int64_t elapsed_micros) const {
  return (start_micros_of_day_ + elapsed_micros) % kMicrosPerDay;
}

uint32_t RealClock::Ticks() {
  return TickAtMicros(MicrosOfDay(ElapsedMicros()));
}

float RealClock::TimeOfDay() {
  // The integer division cuts to hundredths before any rounding in float: 50,700,250,000 gives
  // 5,070,025, then 50700.25. The largest count, 8,639,999, still fits a float exactly.
  return static_cast<float>(MicrosOfDay(ElapsedMicros()) / 10000) / 100.0f;
}

LocalDateTime RealClock::Now() {
  const LocalReading reading = ToLocal(sources_.Wall());
  LocalDateTime now;
  now.year = reading.tm.tm_year + 1900;
  now.month = reading.tm.tm_mon + 1;
  now.day = reading.tm.tm_mday;
  now.hour = reading.tm.tm_hour;
  now.minute = reading.tm.tm_min;
  now.second = reading.tm.tm_sec;
  now.hundredths = static_cast<int>(reading.nanos / 10000000);
  return now;
}

void RealClock::Idle() {
  const int64_t now = Nanos(sources_.Monotonic());
  const int64_t left = NextTickAfter(now) - now;
  if (left <= 0) return;
  // nanosleep rejects a nanosecond part of a full second or more, hence the split.
  const timespec pause{static_cast<time_t>(left / 1000000000),
                       static_cast<long>(left % 1000000000)};
  nanosleep(&pause, nullptr);
}

int64_t MonotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

int64_t RealClock::NextTickMonotonicNanos() {
  return NextTickAfter(Nanos(sources_.Monotonic()));
}

int64_t RealClock::NextTickAfter(int64_t monotonic_nanos) const {
  const int64_t since = monotonic_nanos - start_monotonic_nanos_;
  // Must truncate as ElapsedMicros() does, or the boundary would not match the moment Ticks()
  // changes.
  const int64_t elapsed = since > 0 ? since / 1000 : 0;
  const int64_t micros = MicrosOfDay(elapsed);
  const uint32_t next = TickAtMicros(micros) + 1;
  // The last tick of the day ends at midnight, where the count returns to 0.
  const int64_t boundary = next >= kTicksPerDay ? kMicrosPerDay : MicrosAtTickStart(next);
  // The distance is added to elapsed, which keeps growing past midnight while micros wraps.
  // Started at 23:59:59.50 and asked 490,000 microseconds later, 10,000 remain, so the boundary is
  // 500,000 after the start.
  return start_monotonic_nanos_ + (elapsed + (boundary - micros)) * 1000LL;
}

}  // namespace platform
