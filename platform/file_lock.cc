#include "platform/file_lock.h"

#include <fcntl.h>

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

}  // namespace platform
