// Advisory byte-range locks between the programs of this system (several
// nodes' verifiers sharing one log and one callback directory, two flag
// setters on one users.bbs). The locks belong to the open file (Linux open
// file description locks), so closing some other descriptor of the same file
// does not drop them, and they go with the descriptor when a process dies.
// Other programs that take no lock are not held back.
#ifndef PLATFORM_FILE_LOCK_H_
#define PLATFORM_FILE_LOCK_H_

#include <cstdint>

#include <string>

#include "platform/dos_file.h"
#include "platform/io_status.h"

namespace platform {

class FileLock {
 public:
  FileLock() = default;
  ~FileLock() { Release(); }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // Waits until it holds an exclusive lock on `length` bytes from `offset`
  // of the file open as `fd` (which must be open for writing); a length of 0
  // covers everything from `offset` on, also what the file grows by. A file
  // system that has no locks is used unlocked: that is no error.
  IoStatus Exclusive(int fd, uint64_t offset, uint64_t length);
  // Gives the lock up; nothing when none is held.
  void Release();
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
  uint64_t offset_ = 0;
  uint64_t length_ = 0;
};

// An exclusive lock on the whole of the file that a DOS name names, held
// across a read-modify-write of it by another descriptor: two flag setters
// changing users.bbs or exitinfo.bbs at the same time then take turns, and
// neither change is lost. For a file that is replaced by renaming a new one
// over it (exitinfo.bbs), the lock is taken again on the new file until the
// name still names the locked one, so the second writer reads the first
// one's result.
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
