/*
 * Checks the text of the runtime error report, and in child processes the exit code and the stream
 * the report goes to. EXPECT_EXIT matches standard error alone, so tests that look for the report
 * itself first make standard output fail, which sends it down the fallback path. The file
 * explanations go to standard error anyway and need no such step.
 */
#include "flagsetter/io_error.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "gtest/gtest.h"
#include "testing/death_test_style.h"

namespace flagsetter {
namespace {

// The code is padded to three decimal digits and both halves of the place to four upper-case hex
// digits: 5 at {0, 0} gives "005 at 0000:0000".
TEST(IoErrorTest, ReportLine) {
  struct Case {
    int code;
    CodePlace where;
    const char* line;
  } cases[] = {
      {2, {0x0004, 0x0020}, "Runtime error 002 at 0004:0020."},
      {100, {0x0006, 0x0040}, "Runtime error 100 at 0006:0040."},
      {150, {0xABCD, 0x00EF}, "Runtime error 150 at ABCD:00EF."},
      {5, {0, 0}, "Runtime error 005 at 0000:0000."},
  };
  for (const Case& c : cases) EXPECT_EQ(IoErrorLine(c.code, c.where), c.line);
}

// Points standard output at `path` for the rest of a death-test child.
void StdoutTo(const char* path) {
  int fd = open(path, O_WRONLY);
  // 99 differs from the codes the tests expect, so a failed redirection cannot pass for a reported
  // error.
  if (fd < 0 || dup2(fd, STDOUT_FILENO) < 0) _exit(99);
  close(fd);
}

TEST(IoErrorDeathTest, FullOutputIsAShortWriteReportedOnStandardError) {
  fakes::IsolateDeathTests();
  // Writes to /dev/full fail with ENOSPC. PrintLine therefore reports 101, and the report, refused
  // by the same output, goes to standard error.
  EXPECT_EXIT(
      {
        StdoutTo("/dev/full");
        PrintLine("Bitlatch", {0x0001, 0x0010});
        _exit(0);
      },
      testing::ExitedWithCode(101), "Runtime error 101 at 0001:0010\\.");
}

TEST(IoErrorDeathTest, ClosedOutputIsAShortWrite) {
  fakes::IsolateDeathTests();
  // Here the write fails because the descriptor is closed; the outcome must be the same as for a
  // full device.
  EXPECT_EXIT(
      {
        close(STDOUT_FILENO);
        PrintLine("Bitlatch", {0x0007, 0x0010});
        _exit(0);
      },
      testing::ExitedWithCode(101), "Runtime error 101 at 0007:0010\\.");
}

TEST(IoErrorDeathTest, FailedStatusEndsWithItsCode) {
  fakes::IsolateDeathTests();
  // The good status has to return, or the second check, whose place the pattern names, would not
  // be reached.
  EXPECT_EXIT(
      {
        CheckIo(platform::IoStatus::Ok(), {1, 1});
        StdoutTo("/dev/full");  // the report then falls back to standard error
        CheckIo(platform::IoStatus{platform::kAccessDenied, 13}, {0x0004, 0x0020});
        _exit(0);
      },
      testing::ExitedWithCode(5), "Runtime error 005 at 0004:0020\\.");
}

// An operation on a named file tells the file and the reason on standard
// error, then reports its code as always.
TEST(IoErrorDeathTest, FailureOnAFileNamesItAndTheReason) {
  fakes::IsolateDeathTests();
  // The leading ^ requires the explanation to be the first text on standard error. EXITINFO.BBS is
  // expected back as exitinfo.bbs, since names are shown in lower case.
  struct Case {
    platform::IoStatus status;
    const char* name;
    const char* error;  // a regular expression for standard error
  } cases[] = {
      {platform::IoStatus::FromErrno(ENOENT), "users.bbs",
       "^bitlatch: users\\.bbs: No such file or directory\n"},
      {platform::IoStatus::FromErrno(EACCES), "EXITINFO.BBS",
       "^bitlatch: exitinfo\\.bbs: Permission denied\n"},
      {platform::IoStatus::Short(platform::kShortRead), "users.bbs",
       "^bitlatch: users\\.bbs: read short of a whole record\n"},
      {platform::IoStatus::Refused(platform::Refusal::kFifo), "SYSINFO.BBS",
       "^bitlatch: sysinfo\\.bbs: it is a FIFO \\(named pipe\\), not a regular file\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    EXPECT_EXIT(
        {
          CheckIo(platform::IoStatus::Ok(), c.name, {1, 1});
          CheckIo(c.status, c.name, {0x0005, 0x0020});
          _exit(0);
        },
        testing::ExitedWithCode(c.status.code), c.error);
  }
}

TEST(IoErrorTest, GoodStatusOnAFileSaysNothing) {
  fakes::CaptureInPrivateTmp();
  testing::internal::CaptureStderr();
  ExplainFailure("users.bbs", platform::IoStatus::Ok());
  // ENOENT is a failure but not a refusal, so ExplainRefusal must stay silent even though the
  // status is bad.
  ExplainRefusal("users.bbs", platform::IoStatus::FromErrno(ENOENT));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
}  // namespace flagsetter
