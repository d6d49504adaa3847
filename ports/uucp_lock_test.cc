#include "ports/uucp_lock.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "testing/scratch_dir.h"
#include "testing/sleeping_process.h"

namespace ports {
namespace {

using fakes::ScratchDir;
using fakes::SleepingProcess;

// The id of a process that has ended.
pid_t DeadPid() {
  // The child ends at once and is reaped, so not even a zombie keeps the id. Nothing reserves it
  // afterwards: it counts as dead only until the system gives it to a new process.
  const pid_t pid = fork();
  if (pid == 0) _exit(0);
  waitpid(pid, nullptr, 0);
  return pid;
}

TEST(UucpLockTest, TheFileIsNamedByTheLastPartOfTheDevicePathAsWritten) {
  EXPECT_EQ(UucpLockPath("/var/lock", "/dev/ttyUSB0"), "/var/lock/LCK..ttyUSB0");
  EXPECT_EQ(UucpLockPath("/var/lock", "/dev/serial/by-id/usb-Modem"), "/var/lock/LCK..usb-Modem");
  EXPECT_EQ(UucpLockPath("/var/lock", "/dev/pts/3"), "/var/lock/LCK..3");
  EXPECT_EQ(UucpLockPath("/var/lock", "ttyS1"), "/var/lock/LCK..ttyS1");
  // Nothing follows the last slash, so there is no name. Acquire takes the empty path as nothing
  // to lock and returns true without holding anything.
  EXPECT_EQ(UucpLockPath("/var/lock", "/dev/"), "");
}

TEST(UucpLockTest, TheTextIsThePidInTenColumnsAndALineEnd) {
  EXPECT_EQ(UucpLockText(4242), "      4242\n");
  EXPECT_EQ(UucpLockText(1234567890), "1234567890\n");
}

TEST(UucpLockTest, TakenWithTheProcessIdInTenCharactersAndRemovedAtRelease) {
  ScratchDir dir;
  // Under this mask a file created with 0644 would end up 0600. The mode check below therefore
  // passes only because Make sets the mode again with fchmod.
  const mode_t mask = umask(077);
  {
    UucpLock lock(dir.path());
    std::string why;
    ASSERT_TRUE(lock.Acquire("/dev/ttyUSB0", &why)) << why;
    EXPECT_TRUE(lock.held());
    EXPECT_EQ(dir.Read("LCK..ttyUSB0"), UucpLockText(getpid()));
    struct stat st;
    ASSERT_EQ(stat(dir.File("LCK..ttyUSB0").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u) << "every program that honours it can read it";
    lock.Release();
    EXPECT_FALSE(dir.Exists("LCK..ttyUSB0"));
    // Release has cleared the held path, so this call makes a new file instead of returning early
    // as already held. The lock is left held on purpose, for the destructor to remove at the
    // closing brace.
    ASSERT_TRUE(lock.Acquire("/dev/ttyUSB0", &why)) << why;
  }
  umask(mask);
  EXPECT_FALSE(dir.Exists("LCK..ttyUSB0")) << "released when the lock goes";
}

TEST(UucpLockTest, ALockThatIsNoLongerOursIsLeftAlone) {
  ScratchDir dir;
  SleepingProcess other;
  UucpLock lock(dir.path());
  std::string why;
  ASSERT_TRUE(lock.Acquire("/dev/ttyS0", &why)) << why;
  // Whether or not this write keeps the inode, the text now names another process, and Release
  // unlinks only when device, inode and process id all match.
  dir.Write("LCK..ttyS0", UucpLockText(other.pid()));  // removed and made again meanwhile
  lock.Release();
  EXPECT_EQ(dir.Read("LCK..ttyS0"), UucpLockText(other.pid()));
}

TEST(UucpLockTest, ALiveHolderKeepsThePortAndIsNamed) {
  ScratchDir dir;
  SleepingProcess holder;
  dir.Write("LCK..ttyUSB0", UucpLockText(holder.pid()));
  UucpLock lock(dir.path());
  std::string why;
  EXPECT_FALSE(lock.Acquire("/dev/ttyUSB0", &why));
  EXPECT_FALSE(lock.held());
  EXPECT_EQ(why, "in use: " + dir.File("LCK..ttyUSB0") + " is held by process " +
                     std::to_string(holder.pid()) + " (" +
                     InspectUucpLock(dir.path(), "/dev/ttyUSB0").name + ")");
  EXPECT_NE(why.find(std::to_string(holder.pid())), std::string::npos);
  EXPECT_EQ(dir.Read("LCK..ttyUSB0"), UucpLockText(holder.pid())) << "untouched";
  // A refused Acquire leaves the held path empty, so Release returns before it looks at the file.
  lock.Release();
  EXPECT_TRUE(dir.Exists("LCK..ttyUSB0"));
}

TEST(UucpLockTest, TheParentsLockIsTheHostsOwnAndStays) {
  ScratchDir dir;
  dir.Write("LCK..ttyS1", UucpLockText(getppid()));
  {
    UucpLock lock(dir.path());
    std::string why;
    // Make finds the name taken and Judge answers kAncestor, so Acquire returns true without
    // recording a held path. That is why held() is false and the destructor leaves the parent's
    // file in place.
    EXPECT_TRUE(lock.Acquire("/dev/ttyS1", &why)) << why;
    EXPECT_FALSE(lock.held());
  }
  EXPECT_EQ(dir.Read("LCK..ttyS1"), UucpLockText(getppid()));
  const UucpLockState state = InspectUucpLock(dir.path(), "/dev/ttyS1");
  EXPECT_EQ(state.holder, UucpLockState::Holder::kAncestor);
  EXPECT_EQ(state.pid, getppid());
}

TEST(UucpLockTest, AStaleLockIsReplaced) {
  // The two texts without an id make Judge pause and read again before it calls them stale. An
  // unpadded three-digit id would make a four-byte file, yet still be read as decimal, since its
  // bytes are all digits and a line end.
  const std::string stale[] = {
      UucpLockText(DeadPid()),
      UucpLockText(getpid()),            // left by an earlier process with this id
      "",                                // nothing written
      "garbage\n",                       // no process id
      std::to_string(DeadPid()) + "\n",  // the id without its padding
  };
  for (const std::string& text : stale) {
    ScratchDir dir;
    dir.Write("LCK..ttyACM0", text);
    const UucpLockState state = InspectUucpLock(dir.path(), "/dev/ttyACM0");
    EXPECT_EQ(state.holder, UucpLockState::Holder::kStale) << text;
    EXPECT_TRUE(state.removable);
    UucpLock lock(dir.path());
    std::string why;
    // This takes two rounds: Make reports that the name exists, Judge unlinks the stale file and
    // answers kAgain, and the second Make links the new one.
    EXPECT_TRUE(lock.Acquire("/dev/ttyACM0", &why)) << why;
    EXPECT_TRUE(lock.held());
    EXPECT_EQ(dir.Read("LCK..ttyACM0"), UucpLockText(getpid())) << text;
  }
}

TEST(UucpLockTest, WhatTheCheckSays) {
  ScratchDir dir;
  EXPECT_EQ(DescribeUucpLock(InspectUucpLock(dir.path(), "/dev/ttyS0")),
            dir.File("LCK..ttyS0") + " does not exist");
  const pid_t dead = DeadPid();
  dir.Write("LCK..ttyS0", UucpLockText(dead));
  EXPECT_EQ(DescribeUucpLock(InspectUucpLock(dir.path(), "/dev/ttyS0")),
            dir.File("LCK..ttyS0") + " was left by process " + std::to_string(dead) +
                ", which is no longer running");
  // The line end matters: "junk" alone is four bytes that are not all digits and blanks, and would
  // be read as a binary pid.
  dir.Write("LCK..ttyS0", "junk\n");
  EXPECT_EQ(DescribeUucpLock(InspectUucpLock(dir.path(), "/dev/ttyS0")),
            dir.File("LCK..ttyS0") + " holds no process id");
  SleepingProcess holder;
  dir.Write("LCK..ttyS0", UucpLockText(holder.pid()));
  const UucpLockState live = InspectUucpLock(dir.path(), "/dev/ttyS0");
  EXPECT_EQ(live.holder, UucpLockState::Holder::kLive);
  EXPECT_FALSE(live.name.empty());
  EXPECT_EQ(DescribeUucpLock(live), dir.File("LCK..ttyS0") + " is held by process " +
                                        std::to_string(holder.pid()) + " (" + live.name + ")");
}

// Any local user may rename a process of its own and write its pid into a
// lock: the name reaches the sysop's terminal, the journal and the DOS
// side's result only with each control byte, and each from 7Fh up, as
// \xHH.
TEST(UucpLockTest, AHoldersNameIsShownWithNoControlByte) {
  struct Case {
    const char* name;
    std::string shown;
  } cases[] = {
      {"\x1b]2;OWNED\x07\x1b[2J", "\\x1B]2;OWNED\\x07\\x1B[2J"},
      {"tab\tcr\r\x9b\xff", "tab\\x09cr\\x0D\\x9B\\xFF"},
      {"ser2net", "ser2net"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    SleepingProcess holder(c.name);
    dir.Write("LCK..ttyS0", UucpLockText(holder.pid()));
    const UucpLockState live = InspectUucpLock(dir.path(), "/dev/ttyS0");
    ASSERT_EQ(live.name, c.name);  // the name as the process has it
    const std::string described = dir.File("LCK..ttyS0") + " is held by process " +
                                  std::to_string(holder.pid()) + " (" + c.shown + ")";
    EXPECT_EQ(DescribeUucpLock(live), described);
    // The door's refusal is the same description.
    UucpLock lock(dir.path());
    std::string why;
    EXPECT_FALSE(lock.Acquire("/dev/ttyS0", &why));
    EXPECT_EQ(why, "in use: " + described);
  }
}

// The bytes are in this machine's order, as UucpLockPid copies them back.
std::string BinaryPid(int32_t pid) {
  std::string bytes(4, '\0');
  std::memcpy(bytes.data(), &pid, 4);
  return bytes;
}

TEST(UucpLockTest, TheProcessIdInTheFormatsOfOtherPrograms) {
  // A four-byte text is binary as soon as one byte is no digit, blank or line end: 4242 is 0x1092,
  // whose two zero bytes decide it. The eleven nines pass the limit 0x3FFFFFFF at the tenth digit
  // and give 0. The last text needs its explicit length, 11 characters and two NULs, or the string
  // would end at the first NUL.
  const struct {
    std::string text;
    pid_t pid;
  } cases[] = {
      {"      4242\n", 4242},
      {"4242\n", 4242},
      {"4242", 4242},                       // four digits: text, not binary
      {"  42\n", 42},                       // four bytes of digits and blanks
      {"12\r\n", 12},                       // and a DOS line end
      {"      4242 minicom root\n", 4242},  // an older minicom's "%10d minicom root"
      {"\t 4242\tuucp\n", 4242},
      {"4242abc", 4242},        // whatever follows the number
      {BinaryPid(4242), 4242},  // the old binary convention
      {BinaryPid(0x7A6B), 0x7A6B},
      {BinaryPid(1), 1},
      {BinaryPid(0), 0},
      {BinaryPid(-5), 0},
      {"", 0},
      {"\n", 0},
      {"         0\n", 0},
      {"-4242\n", 0},
      {"minicom 4242\n", 0},  // no leading number
      {"junk\n", 0},
      {"99999999999\n", 0},  // no process has such an id
      {std::string("      4242\n\0\0", 13), 4242},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(UucpLockPid(c.text), c.pid) << "\"" << c.text << "\"";
  }
}

TEST(UucpLockTest, ALiveHolderInAnyFormatKeepsThePort) {
  SleepingProcess holder;
  const std::string formats[] = {
      UucpLockText(holder.pid()),
      UucpLockText(holder.pid()).substr(0, 10) + " minicom root\n",
      BinaryPid(holder.pid()),
  };
  for (const std::string& text : formats) {
    ScratchDir dir;
    dir.Write("LCK..ttyS2", text);
    EXPECT_EQ(InspectUucpLock(dir.path(), "/dev/ttyS2").holder, UucpLockState::Holder::kLive);
    UucpLock lock(dir.path());
    std::string why;
    EXPECT_FALSE(lock.Acquire("/dev/ttyS2", &why));
    EXPECT_NE(why.find("is held by process " + std::to_string(holder.pid())), std::string::npos)
        << why;
    // The holder's own format must survive, so a refusal may not rewrite the file as UucpLockText
    // would.
    EXPECT_EQ(dir.Read("LCK..ttyS2"), text) << "untouched";
  }
}

// Process 1 is every process's ancestor, so its lock is another program's
// unless it started this process itself.
TEST(UucpLockTest, ALockOfProcessOneIsAnotherProgramsWhereItIsNotTheParent) {
  ScratchDir dir;
  dir.Write("LCK..ttyS3", UucpLockText(1));
  const pid_t child = fork();
  if (child == 0) {
    // Status 3 keeps the case where process 1 is the direct parent, and so a true ancestor, apart
    // from a wrong verdict, which is 1.
    if (getppid() == 1) _exit(3);
    UucpLock lock(dir.path());
    std::string why;
    const bool taken = lock.Acquire("/dev/ttyS3", &why);
    const bool live =
        InspectUucpLock(dir.path(), "/dev/ttyS3").holder == UucpLockState::Holder::kLive;
    // The space after the 1 keeps ids such as 12 from matching. It also requires a command name,
    // since the text would otherwise end at the number.
    _exit(!taken && live && why.find("is held by process 1 ") != std::string::npos ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the lock of process 1 was taken as this process's own";
  EXPECT_EQ(dir.Read("LCK..ttyS3"), UucpLockText(1));
}

// Rounds of processes that take one lock at once, over a stale lock, each
// round in a directory of its own and all rounds side by side (the stale
// lock's second look costs each its pause only once): every process waits
// on a pipe for the start, so that they all try within the same moment,
// says whether it got the port, and keeps what it got until all have
// said. The number of processes in each round that got it.
std::vector<int> TakersThatGotIt(const std::vector<std::string>& directories,
                                 const std::vector<int>& takers) {
  std::vector<int> got(directories.size(), 0);
  int start[2], said[2], done[2];
  if (pipe(start) != 0 || pipe(said) != 0 || pipe(done) != 0) return {};
  std::vector<pid_t> children;
  for (size_t round = 0; round < directories.size(); ++round) {
    for (int i = 0; i < takers[round]; ++i) {
      const pid_t child = fork();
      if (child == 0) {
        // A read sees the end of a pipe only when every copy of its write end is closed. A child
        // that kept start[1] or done[1] would hold up itself and all the others.
        close(start[1]);
        close(said[0]);
        close(done[1]);
        char go;
        // Nothing is ever written to this pipe: 0 means its write ends are closed, which is the
        // signal to go.
        if (read(start[0], &go, 1) != 0) _exit(2);
        UucpLock lock(directories[round]);
        std::string why;
        // The round travels in one byte, so at most 256 directories can be told apart. Two bytes
        // are below the size that pipes write in one piece, so answers from several children do
        // not mix. held() is asked too because Acquire also returns true without a lock.
        const unsigned char answer[2] = {static_cast<unsigned char>(round),
                                         lock.Acquire("/dev/ttyUSB3", &why) && lock.held()};
        if (write(said[1], answer, 2) != 2) _exit(2);
        // A winner that let go or ended before the others had tried would leave the lock free or
        // stale, and a second process could rightly get it.
        if (read(done[0], &go, 1) != 0) _exit(2);
        // _exit runs no destructor, so the lock has to be released by hand.
        lock.Release();
        _exit(0);
      }
      children.push_back(child);
    }
  }
  close(start[0]);
  close(said[1]);
  close(done[0]);
  close(start[1]);  // all go
  for (size_t i = 0; i < children.size(); ++i) {
    unsigned char answer[2] = {0, 0};
    // An empty result differs in size from the directories, which the caller checks before it
    // looks at the counts.
    if (read(said[0], answer, 2) != 2 || answer[0] >= got.size()) return {};
    got[answer[0]] += answer[1];
  }
  close(done[1]);
  close(said[0]);
  // Once all children have ended, their releases are done, and the caller can check that the files
  // are gone.
  for (const pid_t child : children) waitpid(child, nullptr, 0);
  return got;
}

TEST(UucpLockTest, OfProcessesTakingAStaleLockAtOnceExactlyOneGetsIt) {
  const std::string stale[] = {"         0\n", UucpLockText(DeadPid()), ""};
  for (int batch = 0; batch < 8; ++batch) {
    std::vector<std::unique_ptr<ScratchDir>> dirs;
    std::vector<std::string> paths;
    std::vector<int> takers;
    for (int round = 0; round < 10; ++round) {
      dirs.push_back(std::make_unique<ScratchDir>());
      // The text shifts by one with each batch, so the triples in rounds 3 and 7 meet all three:
      // texts 0 and 1 in batch 0, 1 and 2 in batch 1, 2 and 0 in batch 2.
      dirs.back()->Write("LCK..ttyUSB3", stale[(batch + round) % 3]);
      paths.push_back(dirs.back()->path());
      takers.push_back(round % 4 == 3 ? 3 : 2);  // pairs, and some triples
    }
    const std::vector<int> got = TakersThatGotIt(paths, takers);
    ASSERT_EQ(got.size(), paths.size()) << "a taker did not answer";
    for (size_t round = 0; round < got.size(); ++round) {
      EXPECT_EQ(got[round], 1) << "batch " << batch << ", round " << round << ": " << takers[round]
                               << " over \"" << stale[(batch + round) % 3] << "\"";
      EXPECT_FALSE(dirs[round]->Exists("LCK..ttyUSB3")) << "released";
    }
  }
}

TEST(UucpLockTest, NoLockDirectoryNoLock) {
  ScratchDir dir;
  UucpLock lock(dir.File("missing"));
  std::string why;
  // Opening a file in the missing directory fails with ENOENT, which Make reports as kNoDirectory.
  // True here means only that the port may be used; held() tells whether there is a lock.
  EXPECT_TRUE(lock.Acquire("/dev/ttyS0", &why)) << why;
  EXPECT_FALSE(lock.held());
}

}  // namespace
}  // namespace ports
