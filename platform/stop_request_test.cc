#include "platform/stop_request.h"

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <ctime>

#include "gtest/gtest.h"
#include "platform/signal_name.h"

namespace platform {
namespace {

// Runs `body` in a child process, so the handlers it installs stay there;
// returns its exit code, or 1000 + the signal that ended it.
template <typename Body>
int InChild(Body body) {
  const pid_t pid = fork();
  if (pid == 0) _exit(body());
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
}

TEST(StopRequestTest, EachStopSignalIsRecordedAndEndsASleepAtOnce) {
  for (int signal : {SIGTERM, SIGHUP, SIGINT}) {
    const int code = InChild([signal] {
      WatchStopSignals();
      if (StopRequested() != 0) return 10;
      kill(getpid(), signal);
      if (StopRequested() != signal) return 11;
      // A later signal does not replace the first one.
      kill(getpid(), signal == SIGTERM ? SIGHUP : SIGTERM);
      if (StopRequested() != signal) return 12;
      // A sleep under way is cut short, not resumed.
      const pid_t parent = getpid();
      if (fork() == 0) {
        usleep(100000);
        kill(parent, SIGTERM);
        _exit(0);
      }
      timespec pause{30, 0};
      if (nanosleep(&pause, &pause) == 0) return 13;
      EndStopWatch();
      return StopRequested() == 0 ? 0 : 14;
    });
    EXPECT_EQ(code, 0) << SignalName(signal);
  }
}

TEST(StopRequestTest, ASignalIgnoredAtStartStaysIgnored) {
  const int code = InChild([] {
    std::signal(SIGHUP, SIG_IGN);  // as nohup leaves it
    WatchStopSignals();
    kill(getpid(), SIGHUP);
    return StopRequested() == 0 ? 0 : 1;
  });
  EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace platform
