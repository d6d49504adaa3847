/*
 * Checks the sum of the time limits, that negative settings count as zero, and that the result
 * stops at a day.
 */
#include "verifier/longest_run.h"

#include "gtest/gtest.h"

namespace verifier {
namespace {

TEST(LongestRunTest, AddsUpTheTimeLimits) {
  VerifierSettings example;  // the example node's values
  example.USERTIMEOUT = 90;
  example.MAXATTEMPTS = 3;
  example.MODEMTIMEOUT = 45;
  example.WAITTIME = 2;
  EXPECT_EQ(LongestDoorRun(example), 7 * 90 + 3 * (45 + 2 + 8) + 2 + 15);

  VerifierSettings none;  // nothing set: only the fixed pauses
  EXPECT_EQ(LongestDoorRun(none), 15);

  VerifierSettings odd;
  odd.USERTIMEOUT = -5;
  odd.MAXATTEMPTS = -1;
  odd.WAITTIME = -3;
  EXPECT_EQ(LongestDoorRun(odd), 15);

  VerifierSettings huge;
  // The sum must be capped before it becomes an int, which could not hold it.
  huge.USERTIMEOUT = 3.0e38f;
  EXPECT_EQ(LongestDoorRun(huge), 24 * 3600);
}

}  // namespace
}  // namespace verifier
