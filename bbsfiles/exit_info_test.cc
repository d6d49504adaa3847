#include "bbsfiles/exit_info.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>

#include "gtest/gtest.h"
#include "testing/record_fixtures.h"
#include "testing/scratch_dir.h"

namespace bbsfiles {
namespace {

std::string Bytes(const ExitInfoRecord& r) {
  return std::string(reinterpret_cast<const char*>(r.bytes().data()), r.bytes().size());
}

TEST(ExitInfoRecordTest, FieldsAtTheirOffsets) {
  ExitInfoRecord record;
  // The low byte comes first: 80h and 25h make 2580h.
  record.bytes()[0] = 0x80;
  record.bytes()[1] = 0x25;  // 9600
  record.bytes()[445] = 0xFF;
  record.bytes()[446] = 0xFF;
  // Byte 241 is the length byte of the name and 242 its first character, so the embedded user
  // record begins with the name.
  record.bytes()[242] = 'Z';
  record.bytes()[241] = 1;
  EXPECT_EQ(record.baudRate(), 9600);
  EXPECT_EQ(record.userRecordNumber(), 65535);
  EXPECT_EQ(record.user().name().Text(), "Z");
  record.bytes()[0] = 0x00;
  record.bytes()[1] = 0x80;
  EXPECT_EQ(record.baudRate(), -32768);  // signed 16-bit
  record.set_baudRate(19200);
  EXPECT_EQ(record.bytes()[0], 0x00);
  // 19200 is 4B00h, so the low byte is zero and the high byte 4Bh.
  EXPECT_EQ(record.bytes()[1], 0x4B);
}

TEST(ExitInfoRecordTest, EmbeddedUserRoundTrips) {
  ExitInfoRecord record = fakes::RandomRecord<ExitInfoRecord>(11);
  const std::string before = Bytes(record);
  record.set_user(record.user());
  EXPECT_EQ(Bytes(record), before);
  EXPECT_EQ(record.user().bytes()[0], record.bytes()[241]);
  EXPECT_EQ(record.user().bytes()[157], record.bytes()[398]);
}

TEST(ExitInfoFileTest, LongerFileReadsAsFirstRecordAndRewritesToExactlyOne) {
  fakes::ScratchDir dir;
  const ExitInfoRecord record = fakes::RandomRecord<ExitInfoRecord>(5);
  dir.Write("exitinfo.bbs", Bytes(record) + std::string(100, '\x5A'));
  ExitInfoRecord read;
  ASSERT_TRUE(ExitInfoFile::Read(dir.File("exitinfo.bbs"), &read).ok());
  EXPECT_EQ(Bytes(read), Bytes(record));

  UserRecord user = read.user();
  user.ChangeFlag(2, 3, false);
  read.set_user(user);
  ASSERT_TRUE(ExitInfoFile::Rewrite(dir.File("EXITINFO.BBS"), read).ok());
  const std::string after = dir.Read("exitinfo.bbs");
  ASSERT_EQ(after.size(), 453u);
  for (size_t i = 0; i < 453; ++i) {
    uint8_t want = record.bytes()[i];
    if (i == 241 + 121) want |= 0x08;
    EXPECT_EQ(static_cast<uint8_t>(after[i]), want) << "byte " << i;
  }
}

TEST(ExitInfoFileTest, FailuresAreReported) {
  fakes::ScratchDir dir;
  ExitInfoRecord read = fakes::RandomRecord<ExitInfoRecord>(1);
  const std::string before = Bytes(read);
  EXPECT_EQ(ExitInfoFile::Read(dir.File("exitinfo.bbs"), &read).code, platform::kFileNotFound);
  dir.Write("exitinfo.bbs", std::string(452, 'x'));
  EXPECT_EQ(ExitInfoFile::Read(dir.File("exitinfo.bbs"), &read).code, platform::kShortRead);
  dir.Write("exitinfo.bbs", "");
  EXPECT_EQ(ExitInfoFile::Read(dir.File("exitinfo.bbs"), &read).code, platform::kShortRead);
  EXPECT_EQ(Bytes(read), before);  // a failed read leaves the buffer alone
}

TEST(ExitInfoFileTest, RewriteThatRunsOutOfRoomKeepsTheOldFile) {
  fakes::ScratchDir dir;
  const ExitInfoRecord old_record = fakes::RandomRecord<ExitInfoRecord>(8);
  dir.Write("exitinfo.bbs", Bytes(old_record));
  const std::string path = dir.File("exitinfo.bbs");
  pid_t pid = fork();
  if (pid == 0) {
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit rl = {200, 200};
    setrlimit(RLIMIT_FSIZE, &rl);
    _exit(ExitInfoFile::Rewrite(path, fakes::RandomRecord<ExitInfoRecord>(9)).code);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), platform::kShortWrite);
  EXPECT_EQ(dir.Read("exitinfo.bbs"), Bytes(old_record));
}

// A rename would split a hard link (the other name keeping the old record):
// the record is written in place instead, and both names see it.
TEST(ExitInfoFileTest, AHardLinkedFileIsRewrittenInPlace) {
  fakes::ScratchDir dir;
  const ExitInfoRecord old_record = fakes::RandomRecord<ExitInfoRecord>(10);
  dir.Write("exitinfo.bbs", Bytes(old_record) + std::string(58, 'z'));
  ASSERT_EQ(link(dir.File("exitinfo.bbs").c_str(), dir.File("exitinfo.bak").c_str()), 0);
  struct stat before, after;
  ASSERT_EQ(stat(dir.File("exitinfo.bbs").c_str(), &before), 0);
  const ExitInfoRecord new_record = fakes::RandomRecord<ExitInfoRecord>(11);
  ASSERT_TRUE(ExitInfoFile::Rewrite(dir.File("exitinfo.bbs"), new_record).ok());
  ASSERT_EQ(stat(dir.File("exitinfo.bbs").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_nlink, 2u);
  EXPECT_EQ(dir.Read("exitinfo.bbs"), Bytes(new_record));  // cut to the one record
  EXPECT_EQ(dir.Read("exitinfo.bak"), Bytes(new_record));
}

// A name that leads to a device is never replaced by a regular file.
TEST(ExitInfoFileTest, ADeviceIsNotRewritten) {
  if (geteuid() != 0) GTEST_FAIL() << "needs root, to make a device node";
  fakes::ScratchDir dir;
  ASSERT_EQ(mknod(dir.File("zero").c_str(), S_IFCHR | 0666, makedev(1, 5)), 0)
      << std::strerror(errno);
  ASSERT_EQ(symlink("zero", dir.File("exitinfo.bbs").c_str()), 0);
  const platform::IoStatus status =
      ExitInfoFile::Rewrite(dir.File("exitinfo.bbs"), fakes::RandomRecord<ExitInfoRecord>(12));
  EXPECT_EQ(status.refusal, platform::Refusal::kCharacterDevice);
  struct stat st;
  ASSERT_EQ(lstat(dir.File("zero").c_str(), &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
}

}  // namespace
}  // namespace bbsfiles
