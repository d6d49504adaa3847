#include "platform/real_clock.h"

#include <cmath>

#include "gtest/gtest.h"

namespace platform {
namespace {

constexpr int64_t kSecond = 1000000000LL;

// Both clocks as a test sets them; the wall clock can be stepped alone.
struct SteppedSources : TimeSources {
  int64_t wall = 0;
  int64_t monotonic = 0;
  timespec Wall() override { return {static_cast<time_t>(wall / kSecond), wall % kSecond}; }
  timespec Monotonic() override {
    return {static_cast<time_t>(monotonic / kSecond), monotonic % kSecond};
  }
  void Pass(int64_t nanos) {
    wall += nanos;
    monotonic += nanos;
  }
};

// Local midnight of the day that holds `wall` (seconds of the epoch), so a
// test can start the clock at a chosen local time of day in any zone.
int64_t LocalMidnight(time_t wall) {
  std::tm tm{};
  localtime_r(&wall, &tm);
  return static_cast<int64_t>(wall) - ((tm.tm_hour * 60 + tm.tm_min) * 60 + tm.tm_sec);
}

// A clock started at local 14:05:00.25 on a day in June 2024.
struct ClockAt {
  SteppedSources sources;
  explicit ClockAt(int64_t seconds_of_day = 14 * 3600 + 5 * 60, int64_t extra_nanos = kSecond / 4) {
    sources.wall = (LocalMidnight(1718900000) + seconds_of_day) * kSecond + extra_nanos;
    sources.monotonic = 5000 * kSecond;
  }
};

TEST(RealClockTest, StartsAtTheLocalTimeOfDay) {
  ClockAt at;
  RealClock clock(at.sources);
  EXPECT_FLOAT_EQ(clock.TimeOfDay(), 14 * 3600 + 5 * 60 + 0.25f);
  EXPECT_EQ(clock.Ticks(), TickAtMicros((14 * 3600 + 5 * 60) * 1000000LL + 250000));
  const LocalDateTime now = clock.Now();
  EXPECT_EQ(now.hour, 14);
  EXPECT_EQ(now.minute, 5);
  EXPECT_EQ(now.second, 0);
  EXPECT_EQ(now.hundredths, 25);
  EXPECT_EQ(now.year, 2024);
}

// A step of the wall clock (NTP, `date`, the end of daylight saving) moves
// the printed date and time but no time limit: the time of day and the tick
// count go on by the time that really passed.
TEST(RealClockTest, AWallClockStepMovesNoElapsedTime) {
  for (int64_t step : {-3600 * kSecond, 3600 * kSecond, -86400 * kSecond, -kSecond / 2}) {
    ClockAt at;
    RealClock clock(at.sources);
    const float start = clock.TimeOfDay();
    const uint32_t start_ticks = clock.Ticks();
    at.sources.Pass(10 * kSecond);
    at.sources.wall += step;
    at.sources.Pass(5 * kSecond);
    EXPECT_NEAR(SecondsBetween(start, clock.TimeOfDay()), 15.0f, 0.01f) << step;
    EXPECT_NEAR(double(clock.Ticks() - start_ticks), 15 * 18.2065, 1.0) << step;
    const LocalDateTime now = clock.Now();
    const int64_t wall_seconds = at.sources.wall / kSecond;
    std::tm expected{};
    const time_t wall_time = static_cast<time_t>(wall_seconds);
    localtime_r(&wall_time, &expected);
    EXPECT_EQ(now.hour, expected.tm_hour) << step;
    EXPECT_EQ(now.minute, expected.tm_min) << step;
    EXPECT_EQ(now.day, expected.tm_mday) << step;
  }
}

TEST(RealClockTest, WrapsAtMidnightAsTheBiosCountDoes) {
  ClockAt at(86399, kSecond / 2);  // 23:59:59.50
  RealClock clock(at.sources);
  const float start = clock.TimeOfDay();
  EXPECT_EQ(clock.Ticks(), kTicksPerDay - 10);
  at.sources.Pass(kSecond);
  EXPECT_FLOAT_EQ(clock.TimeOfDay(), 0.5f);
  EXPECT_LT(clock.Ticks(), 10u);
  EXPECT_FLOAT_EQ(SecondsBetween(start, clock.TimeOfDay()), 1.0f);
}

// WaitSeconds over a wall clock set back an hour in the middle of the wait
// ends after its ticks, not an hour later nor at once.
TEST(RealClockTest, WaitSecondsCountsTicksThroughAStepBack) {
  struct SteppingSources : SteppedSources {
    int readings = 0;
    timespec Monotonic() override {
      // 25 ms pass between two readings; the wall clock goes back an hour
      // at the 30th.
      Pass(25000000);
      if (++readings == 30) wall -= 3600 * kSecond;
      return SteppedSources::Monotonic();
    }
  } sources;
  sources.wall = (LocalMidnight(1718900000) + 12 * 3600) * kSecond;
  RealClock clock(sources);
  const int64_t before = sources.monotonic;
  WaitSeconds(clock, 2);
  const double waited = double(sources.monotonic - before) / kSecond;
  EXPECT_GT(waited, 35 / 18.2065);
  EXPECT_LT(waited, 36 / 18.2065 + 0.05);
}

// The tick schedule, for waits that sleep until the count changes: at the
// monotonic time given the count is one further, a nanosecond before it is
// not, also where the count returns to 0 at midnight.
TEST(RealClockTest, NextTickIsWhereTheCountChanges) {
  for (int64_t start_of_day : {int64_t{0}, int64_t{12 * 3600}, int64_t{86399}}) {
    ClockAt at(start_of_day, kSecond * 9 / 10);
    RealClock clock(at.sources);
    for (int round = 0; round < 40; ++round) {
      const uint32_t ticks = clock.Ticks();
      const int64_t next = clock.NextTickMonotonicNanos();
      ASSERT_GT(next, at.sources.monotonic);
      ASSERT_LT(next - at.sources.monotonic, kSecond / 18);
      at.sources.monotonic = next - 1;
      ASSERT_EQ(clock.Ticks(), ticks) << start_of_day << " round " << round;
      at.sources.monotonic = next;
      ASSERT_EQ(clock.Ticks(), (ticks + 1) % kTicksPerDay) << start_of_day << " round " << round;
    }
  }
}

// Idle sleeps to the next boundary of the tick count: each one sees the
// count moved on by one, which is what keeps WaitSeconds at about 18 wake-ups
// a second.
TEST(RealClockTest, IdleSleepsToTheNextTick) {
  RealClock clock;
  for (int i = 0; i < 5; ++i) {
    const uint32_t before = clock.Ticks();
    const int64_t now = MonotonicNs();
    const int64_t boundary = clock.NextTickNs();
    EXPECT_GT(boundary, now);
    EXPECT_LE(boundary, now + kSecond * 86400 / kTicksPerDay + kSecond / 1000);
    clock.Idle();
    EXPECT_GE(MonotonicNs(), boundary);
    EXPECT_EQ(clock.Ticks(), (before + 1) % kTicksPerDay);
  }
}

TEST(RealClockTest, TheSystemClocksGiveAgreeingReadings) {
  RealClock clock;
  const float seconds = clock.TimeOfDay();
  const uint32_t ticks = clock.Ticks();
  const LocalDateTime now = clock.Now();
  ASSERT_GE(seconds, 0.0f);
  ASSERT_LT(seconds, 86400.0f);
  ASSERT_LT(ticks, kTicksPerDay);
  // Hundredths only.
  EXPECT_FLOAT_EQ(std::round(seconds * 100.0f) / 100.0f, seconds);
  EXPECT_GE(now.month, 1);
  EXPECT_LE(now.month, 12);
  EXPECT_GE(now.year, 2000);
  // Ticks are seconds since midnight at about 18.2 a second; the readings
  // are taken together, so unless midnight fell between them they agree.
  const double expected = seconds * (double(kTicksPerDay) / 86400.0);
  if (ticks > 100) {
    EXPECT_NEAR(double(ticks), expected, 18.2 * 10);
  }
  // And the wall clock's time of day is the one the clock started from.
  const double wall = (now.hour * 60.0 + now.minute) * 60.0 + now.second + now.hundredths / 100.0;
  if (wall > 10 && wall < 86390) {
    EXPECT_NEAR(wall, seconds, 2.0);
  }
}

}  // namespace
}  // namespace platform
