/*
 * Checks the clock's readings against tables of known moments, its date across midnights, and that
 * time moves by exactly the steps asked for. Each table row gets a clock of its own, so no row
 * depends on another.
 */
#include "testing/virtual_clock.h"

#include "gtest/gtest.h"

namespace fakes {
namespace {

TEST(VirtualClockTest, TicksAndTimeOfDayFollowTheTime) {
  struct Case {
    platform::LocalDateTime at;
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
    // The 23:59:59.99 row gives the day's last tick, 1573039, which must stay below the wrap.
    EXPECT_LT(clock.Ticks(), platform::kTicksPerDay);
  }
}

TEST(VirtualClockTest, DateRollsOverAtMidnight) {
  struct Case {
    platform::LocalDateTime start;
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
    platform::LocalDateTime now = clock.Now();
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
  // A second reading must give the same count: asking for the time does not move it.
  EXPECT_EQ(clock.Ticks(), ticks);
  EXPECT_EQ(clock.Elapsed(), 0.0);
  clock.Idle();
  EXPECT_DOUBLE_EQ(clock.Elapsed(), 0.001);
  clock.SetIdleStep(0.25);
  clock.Idle();
  // The default millisecond from the first Idle plus the new quarter second.
  EXPECT_DOUBLE_EQ(clock.Elapsed(), 0.251);
  clock.Advance(-5);  // never backwards
  EXPECT_DOUBLE_EQ(clock.Elapsed(), 0.251);
  // Only the two Idle calls count; Advance leaves the number alone.
  EXPECT_EQ(clock.idle_calls(), 2u);
}

}  // namespace
}  // namespace fakes
