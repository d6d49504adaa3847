#include "platform/dos_file.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>

#include "gtest/gtest.h"
#include "testing/scratch_dir.h"

namespace platform {
namespace {

TEST(ResolveDosNameTest, ExactNameWinsOverFoldedOnes) {
  ScratchDir dir;
  dir.Write("users.bbs", "lower");
  dir.Write("USERS.BBS", "upper");
  EXPECT_EQ(ResolveDosName(dir.File("users.bbs")), dir.File("users.bbs"));
  EXPECT_EQ(ResolveDosName(dir.File("USERS.BBS")), dir.File("USERS.BBS"));
}

TEST(ResolveDosNameTest, FindsTheEntryThatFoldsToTheName) {
  ScratchDir dir;
  dir.Write("ExitInfo.Bbs", "x");
  EXPECT_EQ(ResolveDosName(dir.File("EXITINFO.BBS")), dir.File("ExitInfo.Bbs"));
  EXPECT_EQ(ResolveDosName(dir.File("exitinfo.bbs")), dir.File("ExitInfo.Bbs"));
}

TEST(ResolveDosNameTest, SeveralFoldedMatchesPickTheFirstInByteOrder) {
  ScratchDir dir;
  dir.Write("sysinfo.BBS", "a");
  dir.Write("SysInfo.bbs", "b");
  dir.Write("SYSINFO.bbs", "c");
  EXPECT_EQ(ResolveDosName(dir.File("sysinfo.bbs")), dir.File("SYSINFO.bbs"));
}

TEST(ResolveDosNameTest, OnlyAToZFold) {
  ScratchDir dir;
  dir.Write("caf\xc3\xa9.bbs", "x");
  // 0xC3 0xA9 are no letters a to z, so they must match exactly.
  EXPECT_EQ(ResolveDosName(dir.File("CAF\xc3\x89.BBS")), dir.File("CAF\xc3\x89.BBS"));
  EXPECT_EQ(ResolveDosName(dir.File("CAF\xc3\xa9.BBS")), dir.File("caf\xc3\xa9.bbs"));
}

TEST(ResolveDosNameTest, NoMatchComesBackUnchanged) {
  ScratchDir dir;
  EXPECT_EQ(ResolveDosName(dir.File("Missing.Log")), dir.File("Missing.Log"));
  EXPECT_EQ(ResolveDosName(dir.File("nodir/x")), dir.File("nodir/x"));
}

TEST(DosFileTest, OpenErrorsMapToDosCodes) {
  ScratchDir dir;
  mkdir(dir.File("sub").c_str(), 0755);
  struct Case {
    std::string name;
    DosFile::Mode mode;
    int code;
  } cases[] = {
      {dir.File("missing"), DosFile::Mode::kRead, kFileNotFound},
      {dir.File("nodir/missing"), DosFile::Mode::kRead, kPathNotFound},
      {dir.File("nodir/missing"), DosFile::Mode::kAppend, kPathNotFound},
      {dir.File("sub"), DosFile::Mode::kRead, kAccessDenied},
      {dir.File("sub"), DosFile::Mode::kReadWrite, kAccessDenied},
      {"", DosFile::Mode::kRead, kFileNotFound},
  };
  for (const Case& c : cases) {
    DosFile file;
    EXPECT_EQ(file.Open(c.name, c.mode).code, c.code) << c.name;
    EXPECT_FALSE(file.is_open());
  }
}

TEST(DosFileTest, ReadWriteNeverCreates) {
  ScratchDir dir;
  DosFile file;
  EXPECT_EQ(file.Open(dir.File("users.bbs"), DosFile::Mode::kReadWrite).code, kFileNotFound);
  EXPECT_FALSE(dir.Exists("users.bbs"));
  EXPECT_TRUE(file.Open(dir.File("users.bbs"), DosFile::Mode::kOpenOrCreate).ok());
  EXPECT_TRUE(dir.Exists("users.bbs"));
}

TEST(DosFileTest, CreateNewMakesTheFileOrFailsWithExist) {
  ScratchDir dir;
  DosFile file;
  ASSERT_TRUE(file.Open(dir.File("rh.log"), DosFile::Mode::kCreateNew).ok());
  ASSERT_TRUE(file.Append("a\r\n", 3).ok());
  file.Close();
  IoStatus again = file.Open(dir.File("RH.LOG"), DosFile::Mode::kCreateNew);  // any case
  EXPECT_EQ(again.sys_errno, EEXIST);
  EXPECT_FALSE(file.is_open());
  EXPECT_EQ(dir.Read("rh.log"), "a\r\n");
}

TEST(DosFileTest, ErrnoTable) {
  struct Case {
    int err;
    int code;
  } cases[] = {{ENOENT, kFileNotFound},     {ENOTDIR, kPathNotFound}, {EMFILE, kTooManyOpenFiles},
               {ENFILE, kTooManyOpenFiles}, {EACCES, kAccessDenied},  {EPERM, kAccessDenied},
               {EBADF, kInvalidHandle},     {EROFS, kWriteProtected}, {ENOSPC, kShortWrite},
               {EDQUOT, kShortWrite},       {EFBIG, kShortWrite},     {ENODEV, kDriveNotReady}};
  for (const Case& c : cases) EXPECT_EQ(IoStatus::FromErrno(c.err).code, c.code) << c.err;
  EXPECT_EQ(IoStatus::FromErrno(EIO, false).code, kReadFault);
  EXPECT_EQ(IoStatus::FromErrno(EIO, true).code, kWriteFault);
}

TEST(DosFileTest, ShortReadIsReportedAsSuch) {
  ScratchDir dir;
  dir.Write("f", "12345");
  DosFile file;
  ASSERT_TRUE(file.Open(dir.File("f"), DosFile::Mode::kRead).ok());
  char buf[10];
  EXPECT_TRUE(file.ReadAt(0, buf, 5).ok());
  IoStatus status = file.ReadAt(1, buf, 5);
  EXPECT_EQ(status.code, kShortRead);
  EXPECT_EQ(file.ReadAt(99, buf, 1).code, kShortRead);
}

TEST(DosFileTest, WriteToAFileOpenedForReadingIsAccessDenied) {
  ScratchDir dir;
  dir.Write("f", "12345");
  DosFile file;
  ASSERT_TRUE(file.Open(dir.File("f"), DosFile::Mode::kRead).ok());
  EXPECT_EQ(file.WriteAt(0, "x", 1).code, kAccessDenied);
  EXPECT_EQ(file.Append("x", 1).code, kAccessDenied);
  file.Close();
  EXPECT_EQ(file.WriteAt(0, "x", 1).code, kInvalidHandle);
}

// Runs `body` in a child with a file size limit, as a full disk would stop
// it, and returns the child's exit status.
template <typename Body>
int WithFileSizeLimit(rlim_t limit, Body body) {
  pid_t pid = fork();
  if (pid == 0) {
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit rl = {limit, limit};
    setrlimit(RLIMIT_FSIZE, &rl);
    _exit(body());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 255;
}

TEST(DosFileTest, WriteStoppedByALimitIsAShortWrite) {
  ScratchDir dir;
  std::string path = dir.File("f");
  int code = WithFileSizeLimit(100, [&] {
    DosFile file;
    if (!file.Open(path, DosFile::Mode::kOpenOrCreate).ok()) return 1;
    std::string data(158, 'x');
    return file.WriteAt(0, data.data(), data.size()).code;
  });
  EXPECT_EQ(code, kShortWrite);
  code = WithFileSizeLimit(100, [&] {
    DosFile file;
    if (!file.Open(path, DosFile::Mode::kOpenOrCreate).ok()) return 1;
    return file.WriteAt(200, "y", 1).code;  // nothing at all fits
  });
  EXPECT_EQ(code, kShortWrite);
}

TEST(ReplaceFileContentsTest, ReplacesWholeAndKeepsMode) {
  ScratchDir dir;
  dir.Write("exitinfo.bbs", std::string(1000, 'o'));
  chmod(dir.File("exitinfo.bbs").c_str(), 0640);
  ASSERT_TRUE(ReplaceFileContents(dir.File("EXITINFO.BBS"), "new", 3).ok());
  EXPECT_EQ(dir.Read("exitinfo.bbs"), "new");
  EXPECT_FALSE(dir.Exists("EXITINFO.BBS"));
  struct stat st;
  ASSERT_EQ(stat(dir.File("exitinfo.bbs").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(ReplaceFileContentsTest, FollowsASymbolicLink) {
  ScratchDir dir;
  dir.Write("real.bbs", "old");
  ASSERT_EQ(symlink("real.bbs", dir.File("link.bbs").c_str()), 0);
  ASSERT_TRUE(ReplaceFileContents(dir.File("link.bbs"), "new", 3).ok());
  EXPECT_EQ(dir.Read("real.bbs"), "new");
  struct stat st;
  ASSERT_EQ(lstat(dir.File("link.bbs").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

TEST(ReplaceFileContentsTest, FailedWriteLeavesTheOldFileWholeAndNoLeftovers) {
  ScratchDir dir;
  std::string old(300, 'o');
  dir.Write("exitinfo.bbs", old);
  std::string path = dir.File("exitinfo.bbs");
  int code = WithFileSizeLimit(100, [&] {
    std::string data(453, 'n');
    return ReplaceFileContents(path, data.data(), data.size()).code;
  });
  EXPECT_EQ(code, kShortWrite);
  EXPECT_EQ(dir.Read("exitinfo.bbs"), old);
  int entries = 0;
  for (auto& e : std::filesystem::directory_iterator(dir.path())) {
    (void)e;
    ++entries;
  }
  EXPECT_EQ(entries, 1);
}

}  // namespace
}  // namespace platform
