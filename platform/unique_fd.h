// An open file descriptor that is one object's alone: it is closed when the
// object ends or is given another, so no path out of a function leaves it
// open. Where a close can report an error that matters (a file written:
// NFS and quotas report a deferred write error there), Close() returns it.
#ifndef PLATFORM_UNIQUE_FD_H_
#define PLATFORM_UNIQUE_FD_H_

namespace platform {

class UniqueFd {
 public:
  UniqueFd() = default;
  // Takes over `fd`; -1 (or any negative value) is none.
  explicit UniqueFd(int fd) : fd_(fd < 0 ? -1 : fd) {}
  ~UniqueFd() { Reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  // The descriptor, still this object's; -1 when it holds none.
  int get() const { return fd_; }
  bool is_open() const { return fd_ >= 0; }

  // Closes the descriptor held, if any, and takes over `fd` instead. A close
  // error is not reported, and errno stays as it was.
  void Reset(int fd = -1);
  // Gives the descriptor up unclosed, to a caller that takes it over
  // (fdopendir); -1 when it held none.
  int Release();
  // Closes the descriptor now: 0, or close(2)'s errno (EBADF when none was
  // held). It is closed whatever close(2) says; EINTR, which on Linux comes
  // after the descriptor is closed and no write error is known, is 0.
  int Close();

 private:
  int fd_ = -1;
};

}  // namespace platform

#endif  // PLATFORM_UNIQUE_FD_H_
