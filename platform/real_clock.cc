#include "platform/real_clock.h"

#include <ctime>

namespace platform {

namespace {

struct LocalReading {
  std::tm tm;
  long nanos;
  // Microseconds since local midnight.
  int64_t MicrosOfDay() const {
    return ((tm.tm_hour * 60LL + tm.tm_min) * 60LL + tm.tm_sec) * 1000000LL + nanos / 1000;
  }
};

LocalReading ReadLocal() {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  LocalReading reading{};
  localtime_r(&now.tv_sec, &reading.tm);
  reading.nanos = now.tv_nsec;
  // A leap second reads as the last second of its minute.
  if (reading.tm.tm_sec > 59) reading.tm.tm_sec = 59;
  return reading;
}

constexpr int64_t kMicrosPerDay = 86400LL * 1000000LL;

}  // namespace

uint32_t RealClock::Ticks() {
  const int64_t micros = ReadLocal().MicrosOfDay() % kMicrosPerDay;
  return static_cast<uint32_t>(micros * kTicksPerDay / kMicrosPerDay);
}

float RealClock::TimeOfDay() {
  return static_cast<float>(ReadLocal().MicrosOfDay() / 10000) / 100.0f;
}

LocalDateTime RealClock::Now() {
  const LocalReading reading = ReadLocal();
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

int64_t RealClock::NextTickNs() {
  const int64_t now_ns = MonotonicNs();
  const int64_t micros = ReadLocal().MicrosOfDay() % kMicrosPerDay;
  const int64_t tick = micros * kTicksPerDay / kMicrosPerDay;
  // The first microsecond of the next tick, rounded up.
  const int64_t next = ((tick + 1) * kMicrosPerDay + kTicksPerDay - 1) / kTicksPerDay;
  return now_ns + (next - micros) * 1000;
}

void RealClock::Idle() {
  const int64_t boundary = NextTickNs();
  const timespec until{static_cast<time_t>(boundary / 1000000000),
                       static_cast<long>(boundary % 1000000000)};
  clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr);
}

int64_t MonotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

}  // namespace platform
