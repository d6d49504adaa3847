#include "platform/unique_fd.h"

#include <unistd.h>

#include <cerrno>
#include <utility>

namespace platform {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) Reset(other.Release());
  return *this;
}

void UniqueFd::Reset(int fd) {
  const int held = std::exchange(fd_, fd < 0 ? -1 : fd);
  if (held < 0 || held == fd_) return;
  const int saved_errno = errno;
  ::close(held);
  errno = saved_errno;
}

int UniqueFd::Release() {
  return std::exchange(fd_, -1);
}

int UniqueFd::Close() {
  const int held = std::exchange(fd_, -1);
  if (held < 0) return EBADF;
  // Linux closes the descriptor before the flush a signal may interrupt:
  // EINTR is a close done, and the number must not be closed again.
  if (::close(held) == 0 || errno == EINTR) return 0;
  return errno;
}

}  // namespace platform
