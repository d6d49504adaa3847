#include "platform/clock.h"

#include "gtest/gtest.h"
#include "platform/stop_request.h"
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
  fakes::VirtualClock clock({2024, 12, 21, 23, 59, 59, 50});
  clock.SetIdleStep(0.001);
  WaitSeconds(clock, 1);
  EXPECT_GT(clock.Elapsed(), 17 / 18.2065);
  EXPECT_LT(clock.Elapsed(), 18 / 18.2065 + 0.001);
  EXPECT_EQ(clock.Now().day, 22);  // the wait went across midnight and ended
}

TEST(TickScheduleTest, EachTickStartsWhereTheCountReachesIt) {
  for (uint32_t tick : {0u, 1u, 2u, 17u, 18u, 786520u, kTicksPerDay - 2, kTicksPerDay - 1}) {
    const int64_t start = MicrosAtTickStart(tick);
    EXPECT_EQ(TickAtMicros(start), tick) << tick;
    if (start > 0) {
      EXPECT_EQ(TickAtMicros(start - 1), tick - 1) << tick;
    }
  }
  EXPECT_EQ(TickAtMicros(kMicrosPerDay - 1), kTicksPerDay - 1);
  // About 18.2 a second: the 18th tick starts just under a second in.
  EXPECT_EQ(MicrosAtTickStart(18), 988659);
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

}  // namespace
}  // namespace platform
