/*
 * Runs UsersFile on real files in a scratch directory and checks what it reads, where its position
 * ends up and which bytes are left on disk. Reads, writes and seeks all move one shared position,
 * so the order of calls in a test decides which record is touched. Records are compared as raw
 * bytes, which covers the whole 158 and not just chosen fields.
 */
#include "bbsfiles/users_file.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "testing/record_fixtures.h"
#include "testing/scratch_dir.h"

namespace bbsfiles {
namespace {

std::string Bytes(const UserRecord& r) {
  return std::string(reinterpret_cast<const char*>(r.bytes().data()), r.bytes().size());
}

TEST(UsersFileTest, ReadsRecordsInOrderAndStopsAtTheEnd) {
  fakes::ScratchDir dir;
  std::vector<UserRecord> users;
  std::string file;
  for (uint32_t i = 0; i < 3; ++i) {
    users.push_back(fakes::RandomRecord<UserRecord>(100 + i));
    file += Bytes(users.back());
  }
  // Written in upper case and asked for in lower case, so the lookup has to ignore case even where
  // the file system does not.
  dir.Write("USERS.BBS", file);
  UsersFile users_file;
  ASSERT_TRUE(users_file.Open(dir.File("users.bbs")).ok());
  for (const UserRecord& want : users) {
    // Starts as the opposite of the expected answer, so a call that succeeds without setting it
    // fails the check below.
    bool at_end = true;
    ASSERT_TRUE(users_file.AtEnd(&at_end).ok());
    EXPECT_FALSE(at_end);
    UserRecord read;
    ASSERT_TRUE(users_file.ReadNext(&read).ok());
    EXPECT_EQ(Bytes(read), Bytes(want));
  }
  bool at_end = false;
  ASSERT_TRUE(users_file.AtEnd(&at_end).ok());
  EXPECT_TRUE(at_end);
  UserRecord read;
  EXPECT_EQ(users_file.ReadNext(&read).code, platform::kShortRead);
  EXPECT_TRUE(users_file.Close().ok());
}

TEST(UsersFileTest, ShortTrailingRecord) {
  fakes::ScratchDir dir;
  dir.Write("users.bbs", Bytes(fakes::RandomRecord<UserRecord>(1)) + std::string(100, 'x'));
  UsersFile users_file;
  ASSERT_TRUE(users_file.Open(dir.File("users.bbs")).ok());
  UserRecord read;
  ASSERT_TRUE(users_file.ReadNext(&read).ok());
  bool at_end = true;
  ASSERT_TRUE(users_file.AtEnd(&at_end).ok());
  // The file has 158 + 100 = 258 bytes and the position is 158, so this is not the end although no
  // whole record is left. A scan must therefore heed kShortRead as well as AtEnd.
  EXPECT_FALSE(at_end);
  EXPECT_EQ(users_file.ReadNext(&read).code, platform::kShortRead);
}

TEST(UsersFileTest, SeekAddressesRecordNumberTimes158) {
  struct Case {
    uint16_t number;
    // 65535 x 158 = 10354530 does not fit in 16 bits, so an offset worked out too narrowly would
    // show here.
    uint64_t byte;
  } cases[] = {{0, 0}, {1, 158}, {65535, 10354530}};
  fakes::ScratchDir dir;
  dir.Write("users.bbs", "");
  UsersFile users_file;
  ASSERT_TRUE(users_file.Open(dir.File("users.bbs")).ok());
  for (const Case& c : cases) {
    ASSERT_TRUE(users_file.Seek(c.number).ok());  // beyond the end is no error
    EXPECT_EQ(users_file.position(), c.byte);
  }
  UserRecord read;
  EXPECT_EQ(users_file.ReadNext(&read).code, platform::kShortRead);
}

TEST(UsersFileTest, WriteInPlaceKeepsEveryOtherByte) {
  fakes::ScratchDir dir;
  std::string file;
  for (uint32_t i = 0; i < 4; ++i) file += Bytes(fakes::RandomRecord<UserRecord>(200 + i));
  dir.Write("users.bbs", file);
  UsersFile users_file;
  ASSERT_TRUE(users_file.Open(dir.File("users.bbs")).ok());
  ASSERT_TRUE(users_file.Seek(2).ok());
  UserRecord record;
  ASSERT_TRUE(users_file.ReadNext(&record).ok());
  record.ChangeFlag(4, 7, true);
  record.ChangeFlag(1, 0, false);
  // The read moved the position on to record 3; without seeking back, the write would replace the
  // wrong record.
  ASSERT_TRUE(users_file.Seek(2).ok());
  ASSERT_TRUE(users_file.WriteRecord(record).ok());
  EXPECT_EQ(users_file.position(), 3u * 158);
  ASSERT_TRUE(users_file.Close().ok());

  std::string want = file;
  // Only bytes 316 to 473 may differ from the file as it was.
  want.replace(2 * 158, 158, Bytes(record));
  EXPECT_EQ(dir.Read("users.bbs"), want);
  EXPECT_EQ(static_cast<uint8_t>(want[2 * 158 + 120]) & 0x01, 0x01);
  EXPECT_EQ(static_cast<uint8_t>(want[2 * 158 + 123]) & 0x80, 0x00);
}

TEST(UsersFileTest, AtEndSeesRecordsAddedDuringAScan) {
  fakes::ScratchDir dir;
  const UserRecord first = fakes::RandomRecord<UserRecord>(300);
  const UserRecord added = fakes::RandomRecord<UserRecord>(301);
  dir.Write("users.bbs", Bytes(first));
  UsersFile users_file;
  ASSERT_TRUE(users_file.Open(dir.File("users.bbs")).ok());
  bool at_end = true;
  ASSERT_TRUE(users_file.AtEnd(&at_end).ok());
  EXPECT_FALSE(at_end);
  UserRecord read;
  ASSERT_TRUE(users_file.ReadNext(&read).ok());
  dir.Write("users.bbs", Bytes(first) + Bytes(added));  // the host adds a user
  ASSERT_TRUE(users_file.AtEnd(&at_end).ok());
  EXPECT_FALSE(at_end);
  ASSERT_TRUE(users_file.ReadNext(&read).ok());
  EXPECT_EQ(Bytes(read), Bytes(added));
  ASSERT_TRUE(users_file.AtEnd(&at_end).ok());
  EXPECT_TRUE(at_end);
  // A record written past the end is seen too.
  ASSERT_TRUE(users_file.WriteRecord(first).ok());
  // The write at byte 316 made the file 474 bytes long: record 2 is now inside it, and record 3 (3
  // x 158 = 474) is exactly its end.
  ASSERT_TRUE(users_file.Seek(2).ok());
  ASSERT_TRUE(users_file.AtEnd(&at_end).ok());
  EXPECT_FALSE(at_end);
  ASSERT_TRUE(users_file.Seek(3).ok());
  ASSERT_TRUE(users_file.AtEnd(&at_end).ok());
  EXPECT_TRUE(at_end);
  ASSERT_TRUE(users_file.Close().ok());
  EXPECT_EQ(users_file.AtEnd(&at_end).code, platform::kInvalidHandle);
}

TEST(UsersFileTest, OpenNeverCreates) {
  fakes::ScratchDir dir;
  UsersFile users_file;
  EXPECT_EQ(users_file.Open(dir.File("users.bbs")).code, platform::kFileNotFound);
  // The status alone would not tell whether the attempt left an empty file behind.
  EXPECT_FALSE(dir.Exists("users.bbs"));
}

}  // namespace
}  // namespace bbsfiles
