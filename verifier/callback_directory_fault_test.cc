// The callback directory under faults and concurrency: a full disk leaves no
// half record, and two accounts validated on one number at the same moment
// are both registered.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <string>

#include "gtest/gtest.h"
#include "testing/scratch_dir.h"
#include "verifier/callback_directory.h"

namespace verifier {
namespace {

CallbackDirectoryRecord Record(const std::string& phone, uint16_t user) {
  CallbackDirectoryRecord record;
  record.set_phone(phone);
  record.bytes()[12] = 3;
  std::memcpy(&record.bytes()[13], "Joe", 3);
  std::memcpy(&record.bytes()[48], "12-21-24", 8);
  record.set_userRecordNumber(user);
  return record;
}

std::string Bytes(const CallbackDirectoryRecord& r) {
  return std::string(reinterpret_cast<const char*>(r.bytes().data()), r.bytes().size());
}

TEST(CallbackDirectoryFaultTest, AFullDiskLeavesNoHalfRecord) {
  fakes::ScratchDir dir;
  const std::string old = Bytes(Record("703-555-0100", 1)) + Bytes(Record("703-555-0101", 2));
  dir.Write("callback.dir", old);
  const std::string path = dir.File("callback.dir");
  const pid_t pid = fork();
  if (pid == 0) {
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit rl = {old.size() + 20, old.size() + 20};  // room for 20 bytes of 58
    setrlimit(RLIMIT_FSIZE, &rl);
    platform::DosFile file;
    bool found = true;
    if (!CallbackDirectory::FindDuplicate(file, path, "703-555-0142", &found).ok() || found)
      _exit(90);
    _exit(CallbackDirectory::Append(file, Record("703-555-0142", 3)).code);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), platform::kShortWrite);
  EXPECT_EQ(dir.Read("callback.dir"), old);
}

TEST(CallbackDirectoryFaultTest, TwoAccountsValidatedOnOneNumberAreBothRegistered) {
  fakes::ScratchDir dir;
  const std::string path = dir.File("callback.dir");
  // Two nodes pass the duplicate check for the same number ...
  platform::DosFile first, second;
  bool found = true;
  ASSERT_TRUE(CallbackDirectory::FindDuplicate(first, path, "703-555-0142", &found).ok());
  EXPECT_FALSE(found);
  ASSERT_TRUE(CallbackDirectory::FindDuplicate(second, path, "703-555-0142", &found).ok());
  EXPECT_FALSE(found);
  // ... and both callers are validated: each record goes in whole, in the
  // order the appends took the lock, and later numbers go in after them.
  ASSERT_TRUE(CallbackDirectory::Append(first, Record("703-555-0142", 1)).ok());
  ASSERT_TRUE(CallbackDirectory::Append(second, Record("703-555-0142", 2)).ok());
  EXPECT_FALSE(second.is_open());
  EXPECT_EQ(dir.Read("callback.dir"),
            Bytes(Record("703-555-0142", 1)) + Bytes(Record("703-555-0142", 2)));
  platform::DosFile third;
  ASSERT_TRUE(CallbackDirectory::FindDuplicate(third, path, "703-555-0142", &found).ok());
  EXPECT_TRUE(found);  // a third account on the number is refused as usual
  third.Close();
  ASSERT_TRUE(CallbackDirectory::FindDuplicate(third, path, "703-555-0199", &found).ok());
  ASSERT_TRUE(CallbackDirectory::Append(third, Record("703-555-0199", 3)).ok());
  EXPECT_EQ(dir.Read("callback.dir"), Bytes(Record("703-555-0142", 1)) +
                                          Bytes(Record("703-555-0142", 2)) +
                                          Bytes(Record("703-555-0199", 3)));
}

}  // namespace
}  // namespace verifier
