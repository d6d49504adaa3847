#include "platform/unique_fd.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <utility>

#include "gtest/gtest.h"
#include "testing/syscall_detour.h"

namespace platform {
namespace {

// A pipe whose read end the test hands to a UniqueFd; the write end tells
// whether the read end is still open anywhere.
struct Pipe {
  Pipe() {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) ADD_FAILURE() << "pipe2";
    reader = ends[0];
    writer = UniqueFd(ends[1]);
  }
  // A write end reports an error once no read end is open.
  bool ReaderClosed() const {
    pollfd ready{writer.get(), POLLOUT, 0};
    return poll(&ready, 1, 0) == 1 && (ready.revents & POLLERR) != 0;
  }
  int reader = -1;
  UniqueFd writer;
};

bool IsOpen(int fd) {
  return fcntl(fd, F_GETFD) != -1;
}

TEST(UniqueFdTest, TheDescriptorIsClosedWhenItsOwnerEnds) {
  Pipe pipe;
  {
    UniqueFd owner(pipe.reader);
    EXPECT_EQ(owner.get(), pipe.reader);
    EXPECT_FALSE(pipe.ReaderClosed());
  }
  EXPECT_TRUE(pipe.ReaderClosed());
}

TEST(UniqueFdTest, AMoveHandsItOverAndAnAssignmentClosesWhatWasHeld) {
  Pipe first, second;
  UniqueFd a(first.reader);
  UniqueFd b(std::move(a));
  EXPECT_FALSE(a.is_open());
  EXPECT_EQ(a.get(), -1);
  EXPECT_EQ(b.get(), first.reader);
  EXPECT_FALSE(first.ReaderClosed());

  b = UniqueFd(second.reader);
  EXPECT_TRUE(first.ReaderClosed());
  EXPECT_FALSE(second.ReaderClosed());
  UniqueFd& same = b;
  b = std::move(same);  // itself: no change
  EXPECT_FALSE(second.ReaderClosed());
  b.Reset();
  EXPECT_TRUE(second.ReaderClosed());
  EXPECT_FALSE(b.is_open());
}

TEST(UniqueFdTest, ReleaseGivesTheDescriptorUpOpen) {
  Pipe pipe;
  int released = -1;
  {
    UniqueFd owner(pipe.reader);
    released = owner.Release();
    EXPECT_FALSE(owner.is_open());
  }
  EXPECT_EQ(released, pipe.reader);
  EXPECT_FALSE(pipe.ReaderClosed());
  EXPECT_EQ(close(released), 0);
}

TEST(UniqueFdTest, CloseReportsCloseErrors) {
  Pipe pipe;
  UniqueFd owner(pipe.reader);
  EXPECT_EQ(owner.Close(), 0);
  EXPECT_TRUE(pipe.ReaderClosed());
  EXPECT_FALSE(owner.is_open());
  EXPECT_EQ(owner.Close(), EBADF);  // none held

  // A number that is no open descriptor: close(2) itself refuses it.
  UniqueFd stray(dup(pipe.writer.get()));
  const int number = stray.get();
  ASSERT_EQ(close(number), 0);
  ASSERT_FALSE(IsOpen(number));
  EXPECT_EQ(stray.Close(), EBADF);
}

// Linux closes the descriptor before a flush that a signal interrupts, so
// an EINTR from close(2) is a close done: Close() says 0, and the number
// is not closed again (it may be another file's by then).
TEST(UniqueFdTest, AnInterruptedCloseIsACloseDone) {
  const fakes::DetouredRun run = fakes::RunDetoured(
      {SYS_close, std::nullopt,
       [](const seccomp_data& call) {
         close(static_cast<int>(call.args[0]));
         return fakes::SyscallResult{-1, EINTR};
       }},
      [] {
        Pipe pipe;
        UniqueFd owner(pipe.reader);
        const int closed = owner.Close();
        return std::to_string(closed) + (pipe.ReaderClosed() ? ", closed" : ", open") +
               (owner.is_open() ? ", held" : "");
      });
  if (!run.detoured) GTEST_SKIP() << "no seccomp filter can be set here: " << run.text;
  ASSERT_TRUE(run.returned) << run.text;
  EXPECT_EQ(run.text, "0, closed");
}

TEST(UniqueFdTest, ResetKeepsErrnoAndANegativeNumberIsNone) {
  Pipe pipe;
  UniqueFd owner(pipe.reader);
  errno = ENOSPC;
  owner.Reset();
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_TRUE(pipe.ReaderClosed());

  const UniqueFd none(-5);
  EXPECT_FALSE(none.is_open());
  EXPECT_EQ(none.get(), -1);
}

}  // namespace
}  // namespace platform
