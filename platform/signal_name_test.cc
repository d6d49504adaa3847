/*
 * Checks both outcomes of SignalName, the abbreviation and the numbered form.
 */
#include "platform/signal_name.h"

#include <csignal>
#include <string>

#include "gtest/gtest.h"

namespace platform {
namespace {

TEST(SignalNameTest, NamedSignalsByNameOthersByNumber) {
  EXPECT_EQ(SignalName(SIGTERM), "SIGTERM");
  EXPECT_EQ(SignalName(SIGHUP), "SIGHUP");
  EXPECT_EQ(SignalName(SIGINT), "SIGINT");
  EXPECT_EQ(SignalName(SIGKILL), "SIGKILL");
  EXPECT_EQ(SignalName(SIGUSR1), "SIGUSR1");
  EXPECT_EQ(SignalName(SIGSEGV), "SIGSEGV");
  // The real-time bounds are worked out at run time in glibc, so the expected text is made from
  // each number.
  for (int number : {0, SIGRTMIN, SIGRTMIN + 2, SIGRTMAX, 100, -1})
    EXPECT_EQ(SignalName(number), "signal " + std::to_string(number));
}

}  // namespace
}  // namespace platform
