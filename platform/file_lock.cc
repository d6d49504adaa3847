#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

namespace platform {

namespace {

int SetLock(int fd, short type, uint64_t offset, uint64_t length, bool wait) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = static_cast<off_t>(offset);
  lock.l_len = static_cast<off_t>(length);
  lock.l_pid = 0;  // required for open file description locks
  int result;
  do {
    result = fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock);
  } while (result != 0 && errno == EINTR);
  return result == 0 ? 0 : errno;
}

}  // namespace

IoStatus FileLock::Exclusive(int fd, uint64_t offset, uint64_t length) {
  Release();
  const int err = SetLock(fd, F_WRLCK, offset, length, /*wait=*/true);
  if (err == 0) {
    fd_ = fd;
    offset_ = offset;
    length_ = length;
    return IoStatus::Ok();
  }
  // No locks on this file system (or this kernel): go on without one.
  if (err == EINVAL || err == ENOLCK || err == EOPNOTSUPP || err == ENOSYS) return IoStatus::Ok();
  return IoStatus::FromErrno(err);
}

void FileLock::Release() {
  if (fd_ < 0) return;
  SetLock(fd_, F_UNLCK, offset_, length_, /*wait=*/false);
  fd_ = -1;
}

IoStatus NamedFileLock::Lock(const std::string& dos_name) {
  Release();
  for (;;) {
    IoStatus status = file_.Open(dos_name, DosFile::Mode::kReadWrite);
    if (!status.ok()) return status;
    status = lock_.Exclusive(file_.fd(), 0, 0);
    if (!status.ok()) {
      file_.Close();
      return status;
    }
    // Replaced while this one waited: lock the file that is there now.
    struct stat locked, named;
    if (fstat(file_.fd(), &locked) == 0 && stat(file_.path().c_str(), &named) == 0 &&
        SameFile(locked, named))
      return IoStatus::Ok();
    if (!lock_.held()) return IoStatus::Ok();  // no locks here: nothing to follow
    Release();
  }
}

void NamedFileLock::Release() {
  lock_.Release();
  if (file_.is_open()) file_.Close();
}

}  // namespace platform
