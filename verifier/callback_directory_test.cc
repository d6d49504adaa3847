#include "verifier/callback_directory.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "testing/scratch_dir.h"

namespace verifier {
namespace {

// Lays out a recognisable record: the phone at the front, a 4 in byte 12, 35 letters in bytes 13
// to 47 (a to z, then a to i) and eight date characters in bytes 48 to 55. Equal arguments give
// equal bytes, which lets tests rebuild a record to compare it.
CallbackDirectoryRecord Record(const std::string& phone, uint16_t user = 0) {
  CallbackDirectoryRecord record;
  record.set_phone(phone);
  record.bytes()[12] = 4;
  for (size_t i = 0; i < 35; ++i) record.bytes()[13 + i] = static_cast<uint8_t>('a' + i % 26);
  std::memcpy(&record.bytes()[48], "01-02-03", 8);
  record.set_userRecordNumber(user);
  return record;
}

// The explicit size keeps zero bytes, at which a plain C string would end.
std::string Bytes(const CallbackDirectoryRecord& r) {
  return std::string(reinterpret_cast<const char*>(r.bytes().data()), r.bytes().size());
}

TEST(CallbackDirectoryTest, AppendRecordNumberRoundsHalfToEven) {
  // The number is the length divided by 58, rounded with ties to even, plus 1: 262 / 58 is just
  // over 4.5, so it rounds to 5 and gives 6. The last rows go past what 16 bits hold: 58 * 70000 +
  // 30 rounds up to 70001 and gives 70002.
  struct Case {
    uint64_t length;
    uint64_t number;
  } cases[] = {
      {0, 1},
      {58, 2},
      {232, 5},  // four whole records: the fifth follows at 232
      {233, 5},
      {260, 5},  // less than half a record over: it is overwritten
      {261, 5},  // 4.5 records: half goes to the even 4
      {262, 6},  // more than half: the next record leaves a gap
      {29, 1},   // 0.5 records: to the even 0
      {87, 3},   // 1.5 records: to the even 2
      {58ull * 32767, 32768},
      {58ull * 40000, 40001},
      {58ull * 70000 + 30, 70002},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CallbackDirectory::AppendRecordNumber(c.length), c.number) << c.length;
  }
}

TEST(CallbackDirectoryTest, MissingFileIsCreatedEmptyAndGetsOneRecord) {
  fakes::ScratchDir dir;
  platform::DosFile directory;
  bool found = true;
  ASSERT_TRUE(
      CallbackDirectory::FindDuplicate(directory, dir.File("callback.dat"), "703-555-0142", &found)
          .ok());
  EXPECT_FALSE(found);
  EXPECT_TRUE(directory.is_open());
  ASSERT_TRUE(dir.Exists("callback.dat"));
  EXPECT_EQ(dir.Read("callback.dat"), "");
  ASSERT_TRUE(CallbackDirectory::Append(directory, Record("703-555-0142", 17)).ok());
  EXPECT_FALSE(directory.is_open());
  EXPECT_EQ(dir.Read("callback.dat"), Bytes(Record("703-555-0142", 17)));
}

TEST(CallbackDirectoryTest, ComparisonIsExactOverTwelveBytes) {
  fakes::ScratchDir dir;
  std::string stored =
      Bytes(Record("703-555-0142")) + Bytes(Record(std::string("5550142\0\0\0\0\0", 12)));
  struct Case {
    std::string phone;
    bool found;
  } cases[] = {
      {"703-555-0142", true},
      {"7035550142  ", false},  // the same digits without dashes are another number
      {"703-555-0143", false},
      {"703-555-014 ", false},
      {std::string("5550142\0\0\0\0\0", 12), true},
      {std::string("5550142\0\0\0\0 ", 12), false},  // the bytes after the number count
  };
  for (const Case& c : cases) {
    dir.Write("CALLBACK.DAT", stored);
    platform::DosFile directory;
    bool found = !c.found;
    ASSERT_TRUE(
        CallbackDirectory::FindDuplicate(directory, dir.File("callback.dat"), c.phone, &found)
            .ok());
    EXPECT_EQ(found, c.found) << c.phone;
    directory.Close();
    EXPECT_EQ(dir.Read("CALLBACK.DAT"), stored);
  }
}

TEST(CallbackDirectoryTest, OnlyThePhoneFieldIsCompared) {
  fakes::ScratchDir dir;
  CallbackDirectoryRecord other = Record("212-555-0199", 99);
  std::memcpy(&other.bytes()[12], "703-555-0142", 12);  // the number in the name field
  dir.Write("cb", Bytes(other));
  platform::DosFile directory;
  bool found = true;
  ASSERT_TRUE(
      CallbackDirectory::FindDuplicate(directory, dir.File("cb"), "703-555-0142", &found).ok());
  EXPECT_FALSE(found);
}

TEST(CallbackDirectoryTest, PartialLastRecordCountsWhenItsPhoneIsWhole) {
  fakes::ScratchDir dir;
  std::string whole = Bytes(Record("111-111-1111"));
  struct Case {
    std::string tail;
    bool found;
  } cases[] = {
      {"703-555-0142", true},
      {"703-555-0142" + std::string(20, 'x'), true},
      {"703-555-014", false},
  };
  for (const Case& c : cases) {
    dir.Write("cb", whole + c.tail);
    platform::DosFile directory;
    bool found = !c.found;
    ASSERT_TRUE(
        CallbackDirectory::FindDuplicate(directory, dir.File("cb"), "703-555-0142", &found).ok());
    EXPECT_EQ(found, c.found) << c.tail;
  }
}

TEST(CallbackDirectoryTest, AppendFollowsTheRoundingRuleOverAPartialRecord) {
  fakes::ScratchDir dir;
  std::string four;
  for (int i = 0; i < 4; ++i) four += Bytes(Record("000-000-000" + std::to_string(i)));
  CallbackDirectoryRecord next = Record("703-555-0142", 5);
  struct Case {
    size_t extra;
    std::string want;
  } cases[] = {
      {0, four + Bytes(next)},
      {10, four + Bytes(next)},  // the cut record is overwritten
      {29, four + Bytes(next)},
      {30, four + std::string(30, 'p') + std::string(28, '\0') + Bytes(next)},
  };
  for (const Case& c : cases) {
    dir.Write("cb", four + std::string(c.extra, 'p'));
    platform::DosFile directory;
    bool found = true;
    ASSERT_TRUE(
        CallbackDirectory::FindDuplicate(directory, dir.File("cb"), "703-555-0142", &found).ok());
    EXPECT_FALSE(found);
    ASSERT_TRUE(CallbackDirectory::Append(directory, next).ok());
    EXPECT_EQ(dir.Read("cb"), c.want) << c.extra;
  }
}

TEST(CallbackDirectoryTest, MoreThan32767RecordsAreScannedAndAppendedWhole) {
  fakes::ScratchDir dir;
  const int kRecords = 40000;
  std::string file;
  file.reserve(58u * (kRecords + 1));
  for (int i = 0; i < kRecords; ++i) {
    char phone[16];  // room for any int, which the compiler cannot rule out
    std::snprintf(phone, sizeof phone, "555-%08d", i);
    file += Bytes(Record(phone));
  }
  dir.Write("cb", file);
  platform::DosFile directory;
  bool found = false;
  ASSERT_TRUE(
      CallbackDirectory::FindDuplicate(directory, dir.File("cb"), "555-00039999", &found).ok());
  EXPECT_TRUE(found);
  directory.Close();
  ASSERT_TRUE(
      CallbackDirectory::FindDuplicate(directory, dir.File("cb"), "555-00040000", &found).ok());
  EXPECT_FALSE(found);
  ASSERT_TRUE(CallbackDirectory::Append(directory, Record("555-00040000")).ok());
  std::string after = dir.Read("cb");
  ASSERT_EQ(after.size(), 58u * (kRecords + 1));
  EXPECT_EQ(after.substr(0, file.size()), file);
  EXPECT_EQ(after.substr(58u * kRecords), Bytes(Record("555-00040000")));
}

TEST(CallbackDirectoryTest, FileThatCannotBeOpenedOrCreatedFails) {
  fakes::ScratchDir dir;
  std::filesystem::create_directory(dir.File("adir"));
  const std::string names[] = {"", dir.File("missing/cb"), dir.File("adir")};
  for (const std::string& name : names) {
    platform::DosFile directory;
    bool found = true;
    EXPECT_FALSE(CallbackDirectory::FindDuplicate(directory, name, "703-555-0142", &found).ok())
        << name;
    EXPECT_FALSE(found);
    EXPECT_FALSE(directory.is_open());
  }
  EXPECT_FALSE(dir.Exists("missing"));
}

// Several nodes registering at the same moment: every record lands whole
// and none overwrites another.
TEST(CallbackDirectoryTest, ConcurrentAppendsFromSeveralProcessesLoseNothing) {
  fakes::ScratchDir dir;
  const std::string name = dir.File("shared.dat");
  const int kChildren = 6;
  const int kEach = 150;
  std::vector<pid_t> children;
  for (int child = 0; child < kChildren; ++child) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      for (int i = 0; i < kEach; ++i) {
        char phone[24];  // room for any two ints; the numbers written are 12
        std::snprintf(phone, sizeof phone, "%02d-%09d", child, i);
        platform::DosFile directory;
        bool found = false;
        if (!CallbackDirectory::FindDuplicate(directory, name, phone, &found).ok() || found)
          _exit(2);
        if (!CallbackDirectory::Append(directory,
                                       Record(phone, static_cast<uint16_t>(child * 1000 + i)))
                 .ok())
          _exit(3);
      }
      _exit(0);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
  std::string file = dir.Read("shared.dat");
  ASSERT_EQ(file.size(), 58u * kChildren * kEach);
  std::map<std::string, int> seen;
  for (size_t at = 0; at < file.size(); at += 58) {
    std::string record = file.substr(at, 58);
    std::string phone = record.substr(0, 12);
    int child = std::stoi(phone.substr(0, 2));
    int i = std::stoi(phone.substr(3));
    EXPECT_EQ(record, Bytes(Record(phone, static_cast<uint16_t>(child * 1000 + i))));
    ++seen[phone];
  }
  EXPECT_EQ(seen.size(), static_cast<size_t>(kChildren * kEach));
  for (const auto& [phone, count] : seen) EXPECT_EQ(count, 1) << phone;
}

// Records numbered in their phone fields, each name and user record number
// of its own, so that a record out of place or read twice is seen.
std::string NumberedRecords(size_t count) {
  std::string bytes;
  for (size_t i = 0; i < count; ++i) {
    char phone[24];  // room for any size_t; the numbers written are 12
    std::snprintf(phone, sizeof phone, "%012zu", i);
    bytes += Bytes(Record(phone, static_cast<uint16_t>(i)));
  }
  return bytes;
}

// What the reader gives from where it stands to the end, and the sizes of
// its blocks.
std::string ReadToTheEnd(DirectoryReader& reader, std::vector<size_t>* blocks) {
  std::string bytes, error;
  std::span<const CallbackDirectoryRecord> records;
  do {
    EXPECT_TRUE(reader.Next(&records, &error)) << error;
    blocks->push_back(records.size());
    for (const CallbackDirectoryRecord& record : records) bytes += Bytes(record);
  } while (!records.empty());
  return bytes;
}

TEST(DirectoryReaderTest, ReadsEveryRecordABlockAtATimeAndAgainAfterARewind) {
  fakes::ScratchDir dir;
  const size_t block = DirectoryReader::kBlockRecords;
  const std::string records = NumberedRecords(2 * block + 5);
  dir.Write("callback.dat", records + "703-555");  // and a record cut short
  DirectoryReader reader;
  std::string error;
  ASSERT_TRUE(reader.Open(dir.File("callback.dat"), &error)) << error;
  EXPECT_EQ(reader.record_count(), 2 * block + 5);
  EXPECT_EQ(reader.tail_size(), 7u);
  for (int pass = 0; pass < 2; ++pass) {
    std::vector<size_t> blocks;
    EXPECT_EQ(ReadToTheEnd(reader, &blocks), records) << pass;
    EXPECT_EQ(blocks, (std::vector<size_t>{block, block, 5, 0})) << pass;
    reader.Rewind();
  }
  DirectoryReader empty;
  dir.Write("empty.dat", "");
  ASSERT_TRUE(empty.Open(dir.File("empty.dat"), &error)) << error;
  std::vector<size_t> blocks;
  EXPECT_EQ(ReadToTheEnd(empty, &blocks), "");
  EXPECT_EQ(blocks, std::vector<size_t>{0});
}

// The reader takes the records the file holds under the directory's lock
// and lets it go: a door may then lock and append while a listing is still
// being read (at a pager's pace, say), and the listing is of the records
// the file held when it was opened.
TEST(DirectoryReaderTest, LetsTheLockGoOnceItKnowsTheRecordsToRead) {
  fakes::ScratchDir dir;
  dir.Write("callback.dat", NumberedRecords(3));
  // A second open file description, as a door's: it takes the lock on its
  // own.
  const int door = open(dir.File("callback.dat").c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(door, 0);
  DirectoryReader reader;
  std::string error;
  ASSERT_TRUE(reader.Open(dir.File("callback.dat"), &error)) << error;
  ASSERT_EQ(flock(door, LOCK_EX | LOCK_NB), 0) << std::strerror(errno);
  const std::string appended = NumberedRecords(4).substr(3 * 58);
  ASSERT_EQ(write(door, appended.data(), appended.size()), ssize_t{58});
  ASSERT_EQ(flock(door, LOCK_UN), 0);
  close(door);
  EXPECT_EQ(reader.record_count(), 3u);
  std::vector<size_t> blocks;
  EXPECT_EQ(ReadToTheEnd(reader, &blocks), NumberedRecords(3));
}

TEST(DirectoryReaderTest, AFileCutShortUnderTheReaderIsAReadError) {
  fakes::ScratchDir dir;
  const size_t block = DirectoryReader::kBlockRecords;
  dir.Write("callback.dat", NumberedRecords(3 * block));
  DirectoryReader reader;
  std::string error;
  ASSERT_TRUE(reader.Open(dir.File("callback.dat"), &error)) << error;
  std::span<const CallbackDirectoryRecord> records;
  ASSERT_TRUE(reader.Next(&records, &error)) << error;
  EXPECT_EQ(records.size(), block);
  // Something that does not take the lock cuts the file in the second block.
  ASSERT_EQ(truncate(dir.File("callback.dat").c_str(), (block + block / 2) * 58), 0);
  EXPECT_FALSE(reader.Next(&records, &error));
  EXPECT_TRUE(records.empty());
  EXPECT_EQ(error, dir.File("callback.dat") + ": cannot be read: read short of a whole record");

  DirectoryReader missing;
  EXPECT_FALSE(missing.Open(dir.File("none.dat"), &error));
  EXPECT_EQ(error, dir.File("none.dat") + ": cannot be opened: No such file or directory");
}

// Another program replaces the file by rename again and again, each new
// file locked before it takes the name and the old one let go only after
// (a run of rewrites, as ringhold-dir's removal makes one): a door waiting
// to append through it, however many files it meets, writes the caller's
// record into the file the name leads to once the run ends, never into one
// nobody reads.
TEST(CallbackDirectoryTest, AnAppendThroughAStormOfReplacementsLandsInTheNamedFile) {
  fakes::ScratchDir dir;
  const std::string name = dir.File("callback.dat");
  platform::DosFile directory;
  bool found = true;
  ASSERT_TRUE(CallbackDirectory::FindDuplicate(directory, name, "703-555-0142", &found).ok());
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t storm = fork();
  ASSERT_GE(storm, 0);
  if (storm == 0) {
    int held = open(name.c_str(), O_RDWR);
    if (held < 0 || flock(held, LOCK_EX) != 0 || write(ready[1], "y", 1) != 1) _exit(1);
    // Far more replacements than the door could once follow; a second
    // at most, well within the lock's bound however slow the machine.
    timespec start, now;
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (int made = 0; made < 400; ++made) {
      const std::string next = name + ".new";
      const int fd = open(next.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
      if (fd < 0 || flock(fd, LOCK_EX) != 0 || rename(next.c_str(), name.c_str()) != 0) _exit(2);
      close(held);
      held = fd;
      usleep(2000);
      clock_gettime(CLOCK_MONOTONIC, &now);
      if ((now.tv_sec - start.tv_sec) * 1000000000L + (now.tv_nsec - start.tv_nsec) >= 1000000000L)
        break;
    }
    _exit(0);  // the last file, the named one, is let go with the process
  }
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  const platform::IoStatus appended =
      CallbackDirectory::Append(directory, Record("703-555-0142", 17));
  int status = 0;
  ASSERT_EQ(waitpid(storm, &status, 0), storm);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_TRUE(appended.ok()) << appended.Reason();
  EXPECT_EQ(dir.Read("callback.dat"), Bytes(Record("703-555-0142", 17)));
  close(ready[0]);
  close(ready[1]);
}

}  // namespace
}  // namespace verifier
