/*
 * Drives AppendWhole against real files in a scratch directory and checks the bytes, directory
 * entries and status codes it leaves. Running out of room is forced by the kernel: a forked child
 * lowers its file size limit and hands the status back as its exit code. The last test forks
 * several writers onto one missing file, then parses the log for order, content and count.
 */
#include "platform/append_file.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "testing/scratch_dir.h"

namespace platform {
namespace {

// Runs `body` in a child process whose writes beyond `limit` bytes fail
// (EFBIG, SIGXFSZ ignored) as on a full disk; returns its exit code.
template <typename Body>
int WithFileSizeLimit(rlim_t limit, Body body) {
  // The limit and the ignored signal last as long as the process, and an unprivileged one cannot
  // raise a lowered hard limit again, so both stay in a child.
  const pid_t pid = fork();
  if (pid == 0) {
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit rl = {limit, limit};
    setrlimit(RLIMIT_FSIZE, &rl);
    _exit(body());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // An exit code is 0 to 255, so a child killed by a signal gives more than 1000 and cannot pass
  // for a status code.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + status;
}

std::vector<std::string> Entries(const fakes::ScratchDir& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    names.push_back(entry.path().filename().string());
  return names;
}

TEST(AppendFileTest, NewFileGetsThePrefixAndExistingOnesOnlyTheText) {
  fakes::ScratchDir dir;
  bool created = false;
  ASSERT_TRUE(
      AppendWhole(dir.File("ringhold.log"), "HEAD\r\n", "one\r\n", FileGuard::kNone, &created)
          .ok());
  EXPECT_TRUE(created);
  ASSERT_TRUE(
      AppendWhole(dir.File("RINGHOLD.LOG"), "HEAD\r\n", "two\r\n", FileGuard::kNone, &created)
          .ok());
  EXPECT_FALSE(created);
  EXPECT_EQ(dir.Read("ringhold.log"), "HEAD\r\none\r\ntwo\r\n");
  // An existing file gets no prefix even when it holds nothing: being absent, not being empty, is
  // what counts.
  dir.Write("empty.log", "");
  ASSERT_TRUE(
      AppendWhole(dir.File("empty.log"), "HEAD\r\n", "one\r\n", FileGuard::kNone, &created).ok());
  EXPECT_FALSE(created);
  EXPECT_EQ(dir.Read("empty.log"), "one\r\n");
  EXPECT_EQ(Entries(dir).size(), 2u);  // no temporary file left behind
  struct stat st;
  ASSERT_EQ(stat(dir.File("ringhold.log").c_str(), &st), 0);
  // The mask can be read only by setting it, so it is put back at once.
  const mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0660 & ~mask);
}

TEST(AppendFileTest, FailuresNameTheirCause) {
  fakes::ScratchDir dir;
  EXPECT_EQ(AppendWhole(dir.File("nodir/x.log"), "", "x").code, kPathNotFound);
  std::filesystem::create_directory(dir.File("a.log"));
  EXPECT_EQ(AppendWhole(dir.File("a.log"), "", "x").code, kAccessDenied);
}

TEST(AppendFileTest, AWriteThatRunsOutOfRoomIsTakenBackWhole) {
  fakes::ScratchDir dir;
  // 6 + 100 + 2 = 108 bytes, which puts the first limit below at 118 and the second at 148, an
  // exact fit.
  const std::string old_log = "HEAD\r\n" + std::string(100, 'x') + "\r\n";
  dir.Write("ringhold.log", old_log);
  const std::string path = dir.File("ringhold.log");
  // Room for 10 more bytes: the 40-byte line does not fit.
  const int code = WithFileSizeLimit(old_log.size() + 10, [&] {
    return AppendWhole(path, "HEAD\r\n", std::string(38, 'y') + "\r\n").code;
  });
  EXPECT_EQ(code, kShortWrite);
  EXPECT_EQ(dir.Read("ringhold.log"), old_log);
  // With room it goes in.
  EXPECT_EQ(
      WithFileSizeLimit(old_log.size() + 40,
                        [&] { return AppendWhole(path, "", std::string(38, 'y') + "\r\n").code; }),
      0);
  EXPECT_EQ(dir.Read("ringhold.log"), old_log + std::string(38, 'y') + "\r\n");
}

TEST(AppendFileTest, ANewFileThatDoesNotFitIsNotMadeAtAll) {
  fakes::ScratchDir dir;
  const std::string path = dir.File("ringhold.log");
  const int code = WithFileSizeLimit(
      20, [&] { return AppendWhole(path, std::string(30, 'h'), "one\r\n").code; });
  EXPECT_EQ(code, kShortWrite);
  // Prefix and text make 35 bytes against a limit of 20, and the temporary file must be gone too.
  EXPECT_TRUE(Entries(dir).empty());
}

TEST(AppendFileTest, ConcurrentWritersNeitherInterleaveNorRepeatThePrefix) {
  fakes::ScratchDir dir;
  const std::string path = dir.File("shared.log");
  constexpr int kWriters = 8;
  constexpr int kLines = 200;
  std::vector<pid_t> children;
  for (int w = 0; w < kWriters; ++w) {
    const pid_t pid = fork();
    if (pid == 0) {
      for (int i = 0; i < kLines; ++i) {
        // Lines of up to 6 KB, so that many of them cross a page boundary.
        const std::string line = std::to_string(w) + ":" + std::to_string(i) + ":" +
                                 std::string((i * 37) % 6000, 'a' + w);
        if (!AppendWhole(path, "HEADER\r\n", line + "\r\n").ok()) _exit(1);
      }
      _exit(0);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const std::string log = dir.Read("shared.log");
  ASSERT_EQ(log.compare(0, 8, "HEADER\r\n"), 0);
  std::vector<int> next(kWriters, 0);
  size_t pos = 8;
  int lines = 0;
  while (pos < log.size()) {
    const size_t end = log.find("\r\n", pos);
    ASSERT_NE(end, std::string::npos);
    const std::string line = log.substr(pos, end - pos);
    const int w = std::stoi(line);
    // Writer numbers have one digit, so the first colon is at index 1 and a search from 2 finds
    // the second; more than ten writers would break this.
    const size_t second = line.find(':', 2);
    const int i = std::stoi(line.substr(line.find(':') + 1));
    ASSERT_EQ(i, next[static_cast<size_t>(w)]) << "writer " << w << " lost or repeated a line";
    ASSERT_EQ(line.substr(second + 1), std::string((i * 37) % 6000, 'a' + w)) << "torn line";
    ++next[static_cast<size_t>(w)];
    ++lines;
    pos = end + 2;
  }
  // Lines missing from a writer's end would pass the sequence check; the total of 1600 catches
  // them.
  EXPECT_EQ(lines, kWriters * kLines);
}

}  // namespace
}  // namespace platform
