#include "ports/uucp_lock.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "gtest/gtest.h"
#include "testing/scratch_dir.h"

namespace ports {
namespace {

using platform::ScratchDir;

std::string LockText(pid_t pid) {
  char text[16];
  std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(pid));
  return text;
}

// A process that runs until the test ends, and is no ancestor of it.
class Sleeper {
 public:
  Sleeper() {
    pid_ = fork();
    if (pid_ == 0) {
      pause();
      _exit(0);
    }
  }
  ~Sleeper() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_;
};

// The id of a process that has ended.
pid_t DeadPid() {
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
  EXPECT_EQ(UucpLockPath("/var/lock", "/dev/"), "");
}

TEST(UucpLockTest, TakenWithTheProcessIdInTenCharactersAndRemovedAtRelease) {
  ScratchDir dir;
  const mode_t mask = umask(077);
  {
    UucpLock lock(dir.path());
    std::string why;
    ASSERT_TRUE(lock.Acquire("/dev/ttyUSB0", &why)) << why;
    EXPECT_TRUE(lock.held());
    EXPECT_EQ(dir.Read("LCK..ttyUSB0"), LockText(getpid()));
    struct stat st;
    ASSERT_EQ(stat(dir.File("LCK..ttyUSB0").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u) << "every program that honours it can read it";
    lock.Release();
    EXPECT_FALSE(dir.Exists("LCK..ttyUSB0"));
    ASSERT_TRUE(lock.Acquire("/dev/ttyUSB0", &why)) << why;
  }
  umask(mask);
  EXPECT_FALSE(dir.Exists("LCK..ttyUSB0")) << "released when the lock goes";
}

TEST(UucpLockTest, ALockThatIsNoLongerOursIsLeftAlone) {
  ScratchDir dir;
  Sleeper other;
  UucpLock lock(dir.path());
  std::string why;
  ASSERT_TRUE(lock.Acquire("/dev/ttyS0", &why)) << why;
  dir.Write("LCK..ttyS0", LockText(other.pid()));  // removed and made again meanwhile
  lock.Release();
  EXPECT_EQ(dir.Read("LCK..ttyS0"), LockText(other.pid()));
}

TEST(UucpLockTest, ALiveHolderKeepsThePortAndIsNamed) {
  ScratchDir dir;
  Sleeper holder;
  dir.Write("LCK..ttyUSB0", LockText(holder.pid()));
  UucpLock lock(dir.path());
  std::string why;
  EXPECT_FALSE(lock.Acquire("/dev/ttyUSB0", &why));
  EXPECT_FALSE(lock.held());
  EXPECT_EQ(why, "in use: " + dir.File("LCK..ttyUSB0") + " is held by process " +
                     std::to_string(holder.pid()) + " (" +
                     InspectUucpLock(dir.path(), "/dev/ttyUSB0").name + ")");
  EXPECT_NE(why.find(std::to_string(holder.pid())), std::string::npos);
  EXPECT_EQ(dir.Read("LCK..ttyUSB0"), LockText(holder.pid())) << "untouched";
  lock.Release();
  EXPECT_TRUE(dir.Exists("LCK..ttyUSB0"));
}

TEST(UucpLockTest, TheParentsLockIsTheHostsOwnAndStays) {
  ScratchDir dir;
  dir.Write("LCK..ttyS1", LockText(getppid()));
  {
    UucpLock lock(dir.path());
    std::string why;
    EXPECT_TRUE(lock.Acquire("/dev/ttyS1", &why)) << why;
    EXPECT_FALSE(lock.held());
  }
  EXPECT_EQ(dir.Read("LCK..ttyS1"), LockText(getppid()));
  const UucpLockState state = InspectUucpLock(dir.path(), "/dev/ttyS1");
  EXPECT_EQ(state.holder, UucpLockState::Holder::kAncestor);
  EXPECT_EQ(state.pid, getppid());
}

TEST(UucpLockTest, AStaleLockIsReplaced) {
  const std::string stale[] = {
      LockText(DeadPid()),
      LockText(getpid()),                // left by an earlier process with this id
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
    EXPECT_TRUE(lock.Acquire("/dev/ttyACM0", &why)) << why;
    EXPECT_TRUE(lock.held());
    EXPECT_EQ(dir.Read("LCK..ttyACM0"), LockText(getpid())) << text;
  }
}

TEST(UucpLockTest, WhatTheCheckSays) {
  ScratchDir dir;
  EXPECT_EQ(DescribeUucpLock(InspectUucpLock(dir.path(), "/dev/ttyS0")),
            dir.File("LCK..ttyS0") + " does not exist");
  const pid_t dead = DeadPid();
  dir.Write("LCK..ttyS0", LockText(dead));
  EXPECT_EQ(DescribeUucpLock(InspectUucpLock(dir.path(), "/dev/ttyS0")),
            dir.File("LCK..ttyS0") + " was left by process " + std::to_string(dead) +
                ", which is no longer running");
  dir.Write("LCK..ttyS0", "junk");
  EXPECT_EQ(DescribeUucpLock(InspectUucpLock(dir.path(), "/dev/ttyS0")),
            dir.File("LCK..ttyS0") + " holds no process id");
  Sleeper holder;
  dir.Write("LCK..ttyS0", LockText(holder.pid()));
  const UucpLockState live = InspectUucpLock(dir.path(), "/dev/ttyS0");
  EXPECT_EQ(live.holder, UucpLockState::Holder::kLive);
  EXPECT_FALSE(live.name.empty());
  EXPECT_EQ(DescribeUucpLock(live), dir.File("LCK..ttyS0") + " is held by process " +
                                        std::to_string(holder.pid()) + " (" + live.name + ")");
}

TEST(UucpLockTest, NoLockDirectoryNoLock) {
  ScratchDir dir;
  UucpLock lock(dir.File("missing"));
  std::string why;
  EXPECT_TRUE(lock.Acquire("/dev/ttyS0", &why)) << why;
  EXPECT_FALSE(lock.held());
}

}  // namespace
}  // namespace ports
