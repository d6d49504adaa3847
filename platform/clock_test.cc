#include "platform/clock.h"

#include <cmath>

#include "gtest/gtest.h"
#include "platform/real_clock.h"
#include "testing/virtual_clock.h"

namespace platform {
namespace {

// A clock whose tick count moves by a fixed step on every Idle.
struct SteppingClock : Clock {
  uint32_t ticks;
  uint32_t step;
  int idles = 0;
  SteppingClock(uint32_t start, uint32_t step_in) : ticks(start), step(step_in) {}
  uint32_t Ticks() override { return ticks; }
  float TimeOfDay() override { return 0; }
  LocalDateTime Now() override { return {}; }
  void Idle() override {
    ++idles;
    ticks = (ticks + step) % kTicksPerDay;
  }
};

TEST(WaitSecondsTest, CountsEighteenTicksPerSecond) {
  struct Case {
    uint32_t start;
    uint32_t step;
    uint16_t seconds;
    int idles;  // rounds until the wait ends
  } cases[] = {
      {1000, 1, 0, 0},
      {1000, 1, 1, 18},
      {1000, 1, 5, 90},
      {kTicksPerDay - 5, 1, 1, 18},  // passes midnight's return to 0
      {kTicksPerDay - 1, 1, 2, 36},
      {kTicksPerDay - 2, 4, 1, 5},  // readings that skip values, across midnight
      {0, 1, 65535, 65535 * 18},    // the longest wait, below a day
  };
  for (const Case& c : cases) {
    SteppingClock clock(c.start, c.step);
    WaitSeconds(clock, c.seconds);
    EXPECT_EQ(clock.idles, c.idles) << c.start << " " << c.seconds;
  }
}

TEST(WaitSecondsTest, OnTheVirtualClockASecondIsEighteenTicks) {
  // 18 ticks are 0.98877 s, and the first of them is already under way when
  // the wait starts: a wait lasts between 17 and 18 ticks.
  VirtualClock clock({2024, 12, 21, 23, 59, 59, 50});
  clock.SetIdleStep(0.001);
  WaitSeconds(clock, 1);
  EXPECT_GT(clock.Elapsed(), 17 / 18.2065);
  EXPECT_LT(clock.Elapsed(), 18 / 18.2065 + 0.001);
  EXPECT_EQ(clock.Now().day, 22);  // the wait went across midnight and ended
}

TEST(SecondsBetweenTest, AddsADayAcrossMidnight) {
  EXPECT_FLOAT_EQ(SecondsBetween(100.5f, 130.25f), 29.75f);
  EXPECT_FLOAT_EQ(SecondsBetween(86390.0f, 5.0f), 15.0f);
  EXPECT_FLOAT_EQ(SecondsBetween(7.0f, 7.0f), 0.0f);
}

TEST(RealClockTest, ReadingsAgreeWithEachOther) {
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
    EXPECT_LE(boundary, now + 1000000000LL * 86400 / kTicksPerDay + 1000000);
    clock.Idle();
    EXPECT_GE(MonotonicNs(), boundary);
    EXPECT_EQ(clock.Ticks(), (before + 1) % kTicksPerDay);
  }
}

}  // namespace
}  // namespace platform
