#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <string>
#include <utility>

#include "gtest/gtest.h"
#include "platform/stop_request.h"
#include "testing/scratch_dir.h"
#include "testing/virtual_clock.h"

namespace platform {
namespace {

// How another program holds a file: the kinds a sysop's tools, a DOS host
// under an emulator or a curious local user take.
enum class Holder { kFlockShared, kPosixRead, kOfdRead };

// A child process that holds `path` open read-only with a read lock of
// `holder` until the object goes.
class OtherProcessLock {
 public:
  OtherProcessLock(const std::string& path, Holder holder) {
    int ready[2];
    if (pipe(ready) != 0 || pipe(release_) != 0) std::abort();
    pid_ = fork();
    if (pid_ == 0) {
      close(release_[1]);  // so the parent's close is the end of the pipe
      const int fd = open(path.c_str(), O_RDONLY);
      if (fd < 0) _exit(1);
      struct flock lock {};
      lock.l_type = F_RDLCK;
      lock.l_whence = SEEK_SET;
      int rc = 0;
      if (holder == Holder::kFlockShared) rc = flock(fd, LOCK_SH);
      if (holder == Holder::kPosixRead) rc = fcntl(fd, F_SETLK, &lock);
      if (holder == Holder::kOfdRead) rc = fcntl(fd, F_OFD_SETLK, &lock);
      char byte = rc == 0 ? 'y' : 'n';
      if (write(ready[1], &byte, 1) != 1) _exit(2);
      if (read(release_[0], &byte, 1) < 0) _exit(3);
      _exit(0);
    }
    close(release_[0]);
    char byte = 0;
    if (read(ready[0], &byte, 1) != 1 || byte != 'y') std::abort();
    close(ready[0]);
    close(ready[1]);
  }
  ~OtherProcessLock() { Release(); }
  void Release() {
    if (pid_ <= 0) return;
    close(release_[1]);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int release_[2] = {-1, -1};
};

double CpuSeconds() {
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Each kind of lock is held up by the read locks of its own kind and by no
// other: flock and record locks do not see each other.
TEST(FileLockTest, AReadLockOfTheSameKindHoldsTheWaitUpToItsBound) {
  struct Case {
    LockKind kind;
    Holder holder;
    bool held_up;
  } cases[] = {
      {LockKind::kFlock, Holder::kFlockShared, true},
      {LockKind::kFlock, Holder::kPosixRead, false},
      {LockKind::kFlock, Holder::kOfdRead, false},
      {LockKind::kRecord, Holder::kPosixRead, true},
      {LockKind::kRecord, Holder::kOfdRead, true},
      {LockKind::kRecord, Holder::kFlockShared, false},
  };
  for (const Case& c : cases) {
    fakes::ScratchDir dir;
    dir.Write("users.bbs", std::string(316, 'u'));
    const std::string path = dir.File("users.bbs");
    OtherProcessLock other(path, c.holder);
    const int fd = open(path.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    bool locked = true;
    const auto start = std::chrono::steady_clock::now();
    const double cpu_start = CpuSeconds();
    const IoStatus status = LockWholeFile(fd, c.kind, &locked, 400);
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = CpuSeconds() - cpu_start;
    if (c.held_up) {
      EXPECT_EQ(status.code, kLockViolation) << status.Reason();
      EXPECT_EQ(status.refusal, Refusal::kLockTimeout);
      EXPECT_FALSE(locked);
      EXPECT_GE(wall, 0.4);                                         // it waited its bound...
      EXPECT_LT(cpu, wall / 4) << "the wait must sleep, not spin";  // ...asleep
    } else {
      EXPECT_TRUE(status.ok()) << status.Reason();
      EXPECT_TRUE(locked);
      UnlockWholeFile(fd, c.kind);
    }
    close(fd);
  }
}

TEST(FileLockTest, ALockGivenUpDuringTheWaitIsTaken) {
  fakes::ScratchDir dir;
  dir.Write("ringhold.log", "log");
  const std::string path = dir.File("ringhold.log");
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t holder = fork();
  if (holder == 0) {
    const int fd = open(path.c_str(), O_RDONLY);
    struct flock lock {};
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    if (fd < 0 || fcntl(fd, F_OFD_SETLK, &lock) != 0) _exit(1);
    char byte = 'y';
    if (write(ready[1], &byte, 1) != 1) _exit(2);
    usleep(200000);
    _exit(0);  // the lock goes with the process, well within the bound
  }
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  const int fd = open(path.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  FileLock lock;
  EXPECT_TRUE(lock.Exclusive(fd, LockKind::kRecord).ok());
  EXPECT_TRUE(lock.held());
  lock.Release();
  int status = 0;
  waitpid(holder, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  close(fd);
  close(ready[0]);
  close(ready[1]);
}

TEST(FileLockTest, AStopRequestEndsTheWait) {
  fakes::ScratchDir dir;
  dir.Write("callback.dat", "");
  const std::string path = dir.File("callback.dat");
  OtherProcessLock other(path, Holder::kFlockShared);
  const int fd = open(path.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  RequestStopForTesting(SIGTERM);
  bool locked = true;
  const IoStatus status = LockWholeFile(fd, LockKind::kFlock, &locked);
  ResetStopForTesting();
  EXPECT_EQ(status.refusal, Refusal::kStopped);
  EXPECT_FALSE(locked);
  close(fd);
}

TEST(FileLockTest, TheLockCoversTheWholeFileAgainstOtherDescriptors) {
  fakes::ScratchDir dir;
  dir.Write("users.bbs", std::string(1000, 'u'));
  const int a = open(dir.File("users.bbs").c_str(), O_RDWR);
  const int b = open(dir.File("users.bbs").c_str(), O_RDWR);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  auto locked_for_b = [&](off_t start) {
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = start;
    probe.l_len = 1;
    EXPECT_EQ(fcntl(b, F_OFD_GETLK, &probe), 0);
    return probe.l_type != F_UNLCK;
  };
  {
    FileLock lock;
    ASSERT_TRUE(lock.Exclusive(a, LockKind::kRecord).ok());
    EXPECT_TRUE(lock.held());
    EXPECT_TRUE(locked_for_b(0));
    EXPECT_TRUE(locked_for_b(999));
    EXPECT_TRUE(locked_for_b(5000));  // also what the file grows by
  }
  EXPECT_FALSE(locked_for_b(0));  // released with the lock object
  close(a);
  close(b);
}

// A second writer that waited for the lock while the first one replaced the
// file by renaming gets the lock on the new file, not on the old one, so it
// reads what the first one wrote.
TEST(FileLockTest, ANamedLockFollowsAFileReplacedMeanwhile) {
  fakes::ScratchDir dir;
  dir.Write("exitinfo.bbs", "old");
  const std::string path = dir.File("exitinfo.bbs");
  int locked[2], release[2];
  ASSERT_EQ(pipe(locked), 0);
  ASSERT_EQ(pipe(release), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    NamedFileLock lock;
    if (!lock.Lock(path).ok() || !lock.held()) _exit(1);
    char byte = 'x';
    if (write(locked[1], &byte, 1) != 1 || read(release[0], &byte, 1) != 1) _exit(2);
    // The parent waits for the lock now; replace the file under it.
    std::ofstream(path + ".new") << "new";
    if (rename((path + ".new").c_str(), path.c_str()) != 0) _exit(3);
    _exit(0);  // the lock goes with the process
  }
  char byte;
  ASSERT_EQ(read(locked[0], &byte, 1), 1);
  ASSERT_EQ(write(release[1], &byte, 1), 1);
  NamedFileLock lock;
  ASSERT_TRUE(lock.Lock(path).ok());  // waits for the child
  EXPECT_TRUE(lock.held());
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(dir.Read("exitinfo.bbs"), "new");
  // The lock is on the file the name names now: another descriptor of it
  // sees the lock.
  const int other = open(path.c_str(), O_RDWR);
  struct flock probe {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  ASSERT_EQ(fcntl(other, F_OFD_GETLK, &probe), 0);
  EXPECT_NE(probe.l_type, F_UNLCK);
  close(other);
  for (int fd : {locked[0], locked[1], release[0], release[1]}) close(fd);
}

// Another program replacing the file by rename whenever the waiting
// program looks at its clock: a storm of replacements, on a virtual clock
// that each look moves on by `step`.
class StormClock : public fakes::VirtualClock {
 public:
  StormClock(std::string path, int replacements, double step)
      : path_(std::move(path)), left_(replacements), step_(step) {
    SetIdleStep(0.01);
  }
  float TimeOfDay() override {
    if (left_ > 0) {
      --left_;
      ++made_;
      std::ofstream(path_ + ".new") << "file " << made_;
      if (rename((path_ + ".new").c_str(), path_.c_str()) != 0) std::abort();
    }
    Advance(step_);
    return VirtualClock::TimeOfDay();
  }
  int made() const { return made_; }

 private:
  std::string path_;
  int left_;
  double step_;
  int made_ = 0;
};

// However many replacements the wait meets, it follows the name for as
// long as a lock is waited for, and then either holds the lock of the file
// the name leads to, or, the name still leading elsewhere, holds nothing
// and says so: never the lock of a file nobody reads.
TEST(FileLockTest, TheNameIsFollowedForTheWholeBoundThenGivenUp) {
  struct Case {
    int replacements;
    bool locked;
  } cases[] = {
      {500, true},  // far more than a hundred, within the bound
      {1000000, false},
  };
  for (const Case& c : cases) {
    fakes::ScratchDir dir;
    dir.Write("callback.dat", "old");
    const std::string path = dir.File("callback.dat");
    DosFile file;
    ASSERT_TRUE(file.Open(path, DosFile::Mode::kReadWrite).ok());
    StormClock clock(path, c.replacements, 0.001);
    FileLock lock;
    const IoStatus status = lock.Follow(file, LockKind::kFlock, DosFile::Mode::kReadWrite, clock);
    EXPECT_EQ(lock.held(), c.locked) << c.replacements;
    if (c.locked) {
      EXPECT_TRUE(status.ok()) << status.Reason();
      EXPECT_EQ(clock.made(), c.replacements);
      // The lock is on the file the name leads to: another descriptor of
      // it finds it taken.
      const int other = open(path.c_str(), O_RDWR);
      EXPECT_NE(flock(other, LOCK_EX | LOCK_NB), 0);
      close(other);
      EXPECT_EQ(dir.Read("callback.dat"), "file " + std::to_string(c.replacements));
    } else {
      EXPECT_EQ(status.code, kLockViolation);
      EXPECT_EQ(status.refusal, Refusal::kKeptReplaced);
      EXPECT_EQ(status.Reason(),
                "another program kept replacing it for 10 seconds, so it could not be locked");
      EXPECT_GE(clock.Elapsed(), kLockWaitSeconds);
      EXPECT_LT(clock.Elapsed(), kLockWaitSeconds + 1);
    }
  }
}

TEST(FileLockTest, AFileThatCannotBeOpenedIsNotLocked) {
  fakes::ScratchDir dir;
  NamedFileLock lock;
  EXPECT_EQ(lock.Lock(dir.File("missing.bbs")).code, kFileNotFound);
  EXPECT_FALSE(lock.held());
}

}  // namespace
}  // namespace platform
