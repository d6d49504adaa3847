// Advisory locks between the programs of this system and the others that
// touch the same files: several nodes' verifiers sharing one log and one
// callback directory, two flag setters on one users.bbs, the BBS itself.
//
// Each file is locked with the kind of lock the others who touch it take,
// for the two kinds do not see each other:
// - the callback directory with flock(2), the lock a sysop takes with
//   flock(1) around maintenance;
// - users.bbs, exitinfo.bbs and the log with record locks over the whole
//   file (Linux open file description locks, which also meet the POSIX
//   fcntl locks a DOS host takes under an emulator). They belong to the open
//   file, so closing some other descriptor of the same file does not drop
//   them, and they go with the descriptor when a process dies.
//
// A lock that another program holds, even only to read, is waited for at
// most kLockWaitSeconds: so nobody who may read a file can stop every node
// by holding a lock on it. The wait sleeps between tries, and a stop
// request (stop_request.h) ends it at once. Programs that take no lock are
// not held back.
#ifndef PLATFORM_FILE_LOCK_H_
#define PLATFORM_FILE_LOCK_H_

#include <string>

#include "platform/clock.h"
#include "platform/dos_file.h"
#include "platform/io_status.h"

namespace platform {

// The longest wait for a lock that another program holds.
constexpr int kLockWaitSeconds = 10;

enum class LockKind {
  kFlock,   // flock(2) on the whole file
  kRecord,  // an open file description record lock on the whole file
};

// The one lock routine: waits at most `wait_ms` until it holds an exclusive
// lock of `kind` on the whole of the file open as `fd` (which must be open
// for writing for kRecord), then reports Refusal::kLockTimeout (DOS code 33,
// lock violation); a stop request ends the wait with Refusal::kStopped. A
// file system without locks is used unlocked: that is no error. `*locked`
// tells whether a lock is held.
IoStatus LockWholeFile(int fd, LockKind kind, bool* locked, int wait_ms = kLockWaitSeconds * 1000);
void UnlockWholeFile(int fd, LockKind kind);

// An exclusive lock, held until Release or the end of the object.
class FileLock {
 public:
  FileLock() = default;
  ~FileLock() { Release(); }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // Locks the file open as `fd`.
  IoStatus Exclusive(int fd, LockKind kind);
  // Locks the open `file`, first making sure that it is still the file its
  // path names: a file that another program replaced by renaming a new one
  // over it (or removed) while this one waited is closed, the path opened
  // again in `reopen` mode and that file locked instead, so the holder
  // always works on the file the name names. The name is followed for at
  // most kLockWaitSeconds on `clock`, the waits for the locks included;
  // when the file in hand is still not the named one then, nothing is
  // locked and the result is Refusal::kKeptReplaced (DOS code 33, as a
  // lock held that long).
  IoStatus Follow(DosFile& file, LockKind kind, DosFile::Mode reopen, Clock& clock);
  // The same on the system's clock.
  IoStatus Follow(DosFile& file, LockKind kind, DosFile::Mode reopen);
  // Gives the lock up; nothing when none is held.
  void Release();
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
  LockKind kind_ = LockKind::kRecord;
};

// An exclusive record lock on the whole of the file that a DOS name names,
// held across a read-modify-write of it by another descriptor: two flag
// setters changing users.bbs or exitinfo.bbs at the same time then take
// turns, and neither change is lost. For a file that is replaced by
// renaming a new one over it (exitinfo.bbs), the lock follows the name (see
// FileLock::Follow), so the second writer reads the first one's result.
class NamedFileLock {
 public:
  NamedFileLock() = default;
  ~NamedFileLock() { Release(); }
  NamedFileLock(const NamedFileLock&) = delete;
  NamedFileLock& operator=(const NamedFileLock&) = delete;

  // Waits for the lock. A file that cannot be opened for writing is not
  // locked, and that is reported; the caller's own open then meets and
  // reports the same condition.
  IoStatus Lock(const std::string& dos_name);
  void Release();
  bool held() const { return lock_.held(); }

 private:
  DosFile file_;
  FileLock lock_;
};

}  // namespace platform

#endif  // PLATFORM_FILE_LOCK_H_
