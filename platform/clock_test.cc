#include "platform/clock.h"

#include <cmath>

#include "gtest/gtest.h"
#include "platform/real_clock.h"
#include "platform/stop_request.h"
#include "platform/virtual_clock.h"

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

// A stop request that comes during a wait ends it within a round; once the
// watch is over (an ending under way) waits run their full time again.
TEST(WaitSecondsTest, AStopRequestEndsTheWait) {
  struct StoppingClock : SteppingClock {
    using SteppingClock::SteppingClock;
    void Idle() override {
      SteppingClock::Idle();
      if (idles == 5) RequestStopForTesting(15);
    }
  };
  StoppingClock clock(1000, 1);
  WaitSeconds(clock, 10);
  EXPECT_EQ(clock.idles, 5);
  EndStopWatch();
  SteppingClock after(1000, 1);
  WaitSeconds(after, 1);
  EXPECT_EQ(after.idles, 18);
  ResetStopForTesting();
}

TEST(SecondsBetweenTest, AddsADayAcrossMidnight) {
  EXPECT_FLOAT_EQ(SecondsBetween(100.5f, 130.25f), 29.75f);
  EXPECT_FLOAT_EQ(SecondsBetween(86390.0f, 5.0f), 15.0f);
  EXPECT_FLOAT_EQ(SecondsBetween(7.0f, 7.0f), 0.0f);
}

TEST(VirtualClockTest, TicksAndTimeOfDayFollowTheTime) {
  struct Case {
    LocalDateTime at;
    uint32_t ticks;
    float time_of_day;
  } cases[] = {
      {{2024, 1, 1, 0, 0, 0, 0}, 0, 0.0f},
      {{2024, 1, 1, 0, 0, 1, 0}, 18, 1.0f},
      {{2024, 1, 1, 1, 0, 0, 0}, 65543, 3600.0f},
      {{2024, 1, 1, 12, 0, 0, 0}, 786520, 43200.0f},
      {{2024, 1, 1, 23, 59, 59, 99}, 1573039, 86399.99f},
      {{2024, 1, 1, 14, 5, 30, 25}, 923619, 50730.25f},
  };
  for (const Case& c : cases) {
    VirtualClock clock(c.at);
    EXPECT_EQ(clock.Ticks(), c.ticks) << c.at.hour << ":" << c.at.minute;
    EXPECT_FLOAT_EQ(clock.TimeOfDay(), c.time_of_day);
    EXPECT_LT(clock.Ticks(), kTicksPerDay);
  }
}

TEST(VirtualClockTest, DateRollsOverAtMidnight) {
  struct Case {
    LocalDateTime start;
    double advance;
    int year, month, day, hour, minute, second;
  } cases[] = {
      {{2024, 12, 31, 23, 59, 59, 0}, 1.0, 2025, 1, 1, 0, 0, 0},
      {{2024, 2, 28, 23, 0, 0, 0}, 3600.0, 2024, 2, 29, 0, 0, 0},
      {{2023, 2, 28, 23, 0, 0, 0}, 3600.0, 2023, 3, 1, 0, 0, 0},
      {{2024, 12, 21, 14, 5, 0, 0}, 2 * 86400.0 + 61, 2024, 12, 23, 14, 6, 1},
  };
  for (const Case& c : cases) {
    VirtualClock clock(c.start);
    clock.Advance(c.advance);
    LocalDateTime now = clock.Now();
    EXPECT_EQ(now.year, c.year);
    EXPECT_EQ(now.month, c.month);
    EXPECT_EQ(now.day, c.day);
    EXPECT_EQ(now.hour, c.hour);
    EXPECT_EQ(now.minute, c.minute);
    EXPECT_EQ(now.second, c.second);
  }
}

TEST(VirtualClockTest, MovesOnlyWhenTold) {
  VirtualClock clock;
  const uint32_t ticks = clock.Ticks();
  EXPECT_EQ(clock.Ticks(), ticks);
  EXPECT_EQ(clock.Elapsed(), 0.0);
  clock.Idle();
  EXPECT_DOUBLE_EQ(clock.Elapsed(), 0.001);
  clock.SetIdleStep(0.25);
  clock.Idle();
  EXPECT_DOUBLE_EQ(clock.Elapsed(), 0.251);
  clock.Advance(-5);  // never backwards
  EXPECT_DOUBLE_EQ(clock.Elapsed(), 0.251);
  EXPECT_EQ(clock.idle_calls(), 2u);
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

}  // namespace
}  // namespace platform
