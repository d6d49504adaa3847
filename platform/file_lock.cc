#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "platform/real_clock.h"
#include "platform/stop_request.h"

namespace platform {

namespace {

// The longest sleep between two tries: a lock given up is taken within a
// BIOS tick (55 ms), and a stop request ends the sleep at once.
constexpr long kMaxPauseMs = 50;

long MillisecondsSince(const timespec& start) {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  const long long nanos =
      (now.tv_sec - start.tv_sec) * 1000000000LL + (now.tv_nsec - start.tv_nsec);
  return static_cast<long>(nanos / 1000000);
}

// One try without waiting: 0 when the lock is held, or the errno.
int TryLock(int fd, LockKind kind) {
  if (kind == LockKind::kFlock) return flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : errno;
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0;  // the whole file, also what it grows by
  lock.l_pid = 0;  // required for open file description locks
  return fcntl(fd, F_OFD_SETLK, &lock) == 0 ? 0 : errno;
}

// Another program holds a lock that stands in the way.
bool HeldByOther(int err) {
  return err == EAGAIN || err == EWOULDBLOCK || err == EACCES || err == EINTR;
}

// No locks on this file system (or this kernel).
bool NoLocksHere(int err) {
  return err == EINVAL || err == ENOLCK || err == EOPNOTSUPP || err == ENOSYS;
}

}  // namespace

IoStatus LockWholeFile(int fd, LockKind kind, bool* locked, int wait_ms) {
  *locked = false;
  timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  long pause_ms = 1;
  for (;;) {
    const int err = TryLock(fd, kind);
    if (err == 0) {
      *locked = true;
      return IoStatus::Ok();
    }
    if (NoLocksHere(err)) return IoStatus::Ok();
    if (!HeldByOther(err)) return IoStatus::FromErrno(err);
    if (StopRequested() != 0) return IoStatus::Refused(Refusal::kStopped);
    const long waited = MillisecondsSince(start);
    if (waited >= wait_ms) return IoStatus::Refused(Refusal::kLockTimeout);
    const long pause = std::min(pause_ms, wait_ms - waited);
    timespec sleep{pause / 1000, (pause % 1000) * 1000000L};
    nanosleep(&sleep, nullptr);  // a signal ends it early; the loop looks again
    pause_ms = std::min(pause_ms * 2, kMaxPauseMs);
  }
}

void UnlockWholeFile(int fd, LockKind kind) {
  if (kind == LockKind::kFlock) {
    flock(fd, LOCK_UN);
    return;
  }
  struct flock lock {};
  lock.l_type = F_UNLCK;
  lock.l_whence = SEEK_SET;
  lock.l_pid = 0;
  fcntl(fd, F_OFD_SETLK, &lock);
}

IoStatus FileLock::Exclusive(int fd, LockKind kind) {
  Release();
  bool locked = false;
  const IoStatus status = LockWholeFile(fd, kind, &locked);
  if (locked) {
    fd_ = fd;
    kind_ = kind;
  }
  return status;
}

IoStatus FileLock::Follow(DosFile& file, LockKind kind, DosFile::Mode reopen) {
  RealClock clock;
  return Follow(file, kind, reopen, clock);
}

IoStatus FileLock::Follow(DosFile& file, LockKind kind, DosFile::Mode reopen, Clock& clock) {
  Release();
  // The bound holds for the whole wait, however many files it meets.
  const float start = clock.TimeOfDay();
  auto left_ms = [&clock, start] {
    const long waited = static_cast<long>(SecondsBetween(start, clock.TimeOfDay()) * 1000.0f);
    return std::max(kLockWaitSeconds * 1000L - waited, 0L);
  };
  for (bool replaced_before = false;; replaced_before = true) {
    if (!file.is_open()) return {kInvalidHandle, EBADF};
    bool locked = false;
    const IoStatus status = LockWholeFile(file.fd(), kind, &locked, static_cast<int>(left_ms()));
    if (!status.ok()) return status;
    if (!locked) return IoStatus::Ok();  // no locks here: nothing to follow
    fd_ = file.fd();
    kind_ = kind;
    struct stat held_file, named;
    if (fstat(fd_, &held_file) != 0) {
      const int err = errno;
      Release();
      return IoStatus::FromErrno(err);
    }
    if (stat(file.path().c_str(), &named) == 0 && SameFile(held_file, named)) return IoStatus::Ok();
    // The name leads elsewhere now: what went into the file in hand nobody
    // would read, so its lock is given up, never kept. A file replaced
    // again and again for as long as a lock is waited for fails as a lock
    // held that long does.
    Release();
    if (StopRequested() != 0) return IoStatus::Refused(Refusal::kStopped);
    if (left_ms() == 0) return IoStatus::Refused(Refusal::kKeptReplaced);
    // One replacement is followed at once; in a run of them the name is
    // looked at again a tick later, not in a busy loop.
    if (replaced_before) clock.Idle();
    const std::string path = file.path();
    const FileGuard guard = file.guard();
    file.Close();
    const IoStatus reopened = file.Open(path, reopen, guard);
    if (!reopened.ok()) return reopened;
  }
}

void FileLock::Release() {
  if (fd_ < 0) return;
  UnlockWholeFile(fd_, kind_);
  fd_ = -1;
}

IoStatus NamedFileLock::Lock(const std::string& dos_name) {
  Release();
  IoStatus status = file_.Open(dos_name, DosFile::Mode::kReadWrite);
  if (!status.ok()) return status;
  status = lock_.Follow(file_, LockKind::kRecord, DosFile::Mode::kReadWrite);
  if (!status.ok()) Release();
  return status;
}

void NamedFileLock::Release() {
  lock_.Release();
  if (file_.is_open()) file_.Close();
}

}  // namespace platform
