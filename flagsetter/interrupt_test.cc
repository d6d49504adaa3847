/*
 * Death tests that raise a signal, or write to a broken pipe, in a child process and judge the
 * handler by how that child ends. The statements finish in an abort or an _exit with a code of
 * their own, so a child that outlives an event meant to end it fails the test.
 */
#include "flagsetter/interrupt.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gtest/gtest.h"
#include "testing/death_test_style.h"

namespace flagsetter {
namespace {

// Writes straight to the descriptor, so no buffered text is lost when a signal ends the child.
void Say(const char* text) {
  ssize_t ignored = write(STDERR_FILENO, text, std::strlen(text));
  (void)ignored;
}

TEST(InterruptDeathTest, InterruptEndsAtOnceWith255) {
  fakes::IsolateDeathTests();
  EXPECT_EXIT(
      {
        InstallInterruptHandler();
        raise(SIGINT);
        std::abort();
      },
      testing::ExitedWithCode(255), "");
}

TEST(InterruptDeathTest, InterruptInsideTheGuardWaitsForItsEnd) {
  fakes::IsolateDeathTests();
  EXPECT_EXIT(
      {
        InstallInterruptHandler();
        {
          InterruptGuard guard;
          raise(SIGINT);
          Say("finished the write\n");
        }
        std::abort();  // never reached: the interrupt ends the run here
      },
      testing::ExitedWithCode(255), "finished the write");
}

TEST(InterruptDeathTest, TerminationInsideTheGuardWaitsToo) {
  fakes::IsolateDeathTests();
  // The child must die of SIGTERM itself rather than exit with a code, and the matched text shows
  // that the guarded block ran on first.
  EXPECT_EXIT(
      {
        InstallInterruptHandler();
        {
          InterruptGuard guard;
          raise(SIGTERM);
          Say("finished the write\n");
        }
        std::abort();
      },
      testing::KilledBySignal(SIGTERM), "finished the write");
}

TEST(InterruptDeathTest, IgnoredInterruptStaysIgnored) {
  fakes::IsolateDeathTests();
  // SIG_IGN has to be in place before the install; code 3 is reached when raise returns.
  EXPECT_EXIT(
      {
        signal(SIGINT, SIG_IGN);
        InstallInterruptHandler();
        raise(SIGINT);
        _exit(3);
      },
      testing::ExitedWithCode(3), "");
}

TEST(InterruptDeathTest, ClosedPipeIsAnErrorNotADeath) {
  fakes::IsolateDeathTests();
  // With the read end closed, the write would raise SIGPIPE and by default kill the child. Code 4
  // needs the write to return EPIPE; 97 and 98 mark a wrong result and a missing pipe.
  EXPECT_EXIT(
      {
        InstallInterruptHandler();
        int fds[2];
        if (pipe(fds) != 0) _exit(98);
        close(fds[0]);
        _exit(write(fds[1], "x", 1) < 0 && errno == EPIPE ? 4 : 97);
      },
      testing::ExitedWithCode(4), "");
}

}  // namespace
}  // namespace flagsetter
