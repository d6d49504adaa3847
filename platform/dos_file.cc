#include "platform/dos_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <utility>

#include "platform/visible_text.h"

namespace platform {

namespace {

// Splits "dir/base" into "dir/" and "base"; a bare name has an empty dir.
void SplitName(const std::string& name, std::string* dir, std::string* base) {
  size_t slash = name.rfind('/');
  if (slash == std::string::npos) {
    dir->clear();
    *base = name;
  } else {
    *dir = name.substr(0, slash + 1);
    *base = name.substr(slash + 1);
  }
}

// ENOENT means "file not found" when the directory is there, and "path not
// found" when it is not.
IoStatus OpenError(int err, const std::string& path) {
  if (err == ENOENT) {
    std::string dir, base;
    SplitName(path, &dir, &base);
    struct stat st;
    if (!dir.empty() && stat(dir.c_str(), &st) != 0) return {kPathNotFound, err};
  }
  return IoStatus::FromErrno(err);
}

int OpenFlags(DosFile::Mode mode) {
  switch (mode) {
    case DosFile::Mode::kRead:
      return O_RDONLY;
    case DosFile::Mode::kReadWrite:
      return O_RDWR;
    case DosFile::Mode::kOpenOrCreate:
      return O_RDWR | O_CREAT;
    case DosFile::Mode::kAppend:
      return O_WRONLY | O_CREAT | O_APPEND;
    case DosFile::Mode::kCreateNew:
      return O_WRONLY | O_CREAT | O_EXCL | O_APPEND;
  }
  return O_RDONLY;
}

// A write through an open descriptor that was opened for reading only is
// refused the way DOS refuses it: access denied.
IoStatus WriteError(int err) {
  if (err == EBADF) return {kAccessDenied, err};
  return IoStatus::FromErrno(err, /*writing=*/true);
}

// The refusal for a file of this type, kNone for one that may be used.
Refusal RefusalForType(mode_t mode) {
  if (S_ISFIFO(mode)) return Refusal::kFifo;
  if (S_ISSOCK(mode)) return Refusal::kSocket;
  if (S_ISDIR(mode)) return Refusal::kDirectory;
  if (S_ISBLK(mode)) return Refusal::kBlockDevice;
  return Refusal::kNone;
}

// A sticky directory that everyone may write to, like /tmp.
bool InSharedDirectory(const std::string& path) {
  std::string dir, base;
  SplitName(path, &dir, &base);
  struct stat st;
  if (stat(dir.empty() ? "." : dir.c_str(), &st) != 0) return false;
  return (st.st_mode & S_ISVTX) != 0 && (st.st_mode & S_IWOTH) != 0;
}

}  // namespace

UniqueFd OpenWithoutWaiting(const std::string& path, int flags, FileGuard guard, IoStatus* status) {
  const bool shared = guard == FileGuard::kSharedDirectory && InSharedDirectory(path);
  if (shared) flags |= O_NOFOLLOW;
  // O_NONBLOCK: opening a FIFO waits for its other end, and reading a
  // device may wait for data; a regular file does not notice it.
  UniqueFd fd(::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, kCreatedFileMode));
  if (!fd.is_open()) {
    const int err = errno;
    struct stat st;
    if (shared && err == ELOOP && lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
      *status = IoStatus::Refused(Refusal::kSharedSymlink);
    } else if (err != ENOENT && stat(path.c_str(), &st) == 0 &&
               RefusalForType(st.st_mode) != Refusal::kNone) {
      // A FIFO without a reader, a socket, a directory opened for writing,
      // a device the system would not open: what it is says more than why.
      *status = IoStatus::Refused(RefusalForType(st.st_mode));
    } else {
      *status = OpenError(err, path);
    }
    return fd;
  }
  struct stat st;
  if (fstat(fd.get(), &st) != 0) {
    *status = IoStatus::FromErrno(errno);
    return UniqueFd();
  }
  Refusal refusal = RefusalForType(st.st_mode);
  if (refusal == Refusal::kNone && shared && st.st_uid != geteuid() && st.st_uid != 0)
    refusal = Refusal::kForeignOwner;
  if (refusal != Refusal::kNone) {
    *status = IoStatus::Refused(refusal);
    return UniqueFd();
  }
  *status = IoStatus::Ok();
  return fd;
}

namespace {

// The entry of the listing `d` (closed here) equal to `base` with a to z
// folded, the first in byte order of several; empty when there is none.
std::string FoldedEntry(DIR* d, const std::string& base) {
  const std::string folded = UpperCaseAscii(base);
  std::string best;
  while (struct dirent* entry = readdir(d)) {
    std::string candidate = entry->d_name;
    if (UpperCaseAscii(candidate) != folded) continue;
    if (best.empty() || candidate < best) best = candidate;
  }
  closedir(d);
  return best;
}

}  // namespace

std::string CurrentDirectory() {
  char* path = getcwd(nullptr, 0);
  if (path == nullptr) return ".";
  std::string here = path;
  std::free(path);
  return here;
}

std::string ResolveDosName(const std::string& name) {
  std::string dir, base;
  SplitName(name, &dir, &base);
  if (base.empty()) return name;
  struct stat st;
  if (lstat(name.c_str(), &st) == 0) return name;
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return name;
  const std::string best = FoldedEntry(d, base);
  return best.empty() ? name : dir + best;
}

std::string ResolveDosNameAt(int dir_fd, const std::string& base) {
  if (base.empty()) return "";
  struct stat st;
  if (fstatat(dir_fd, base.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return base;
  // A listing of its own: a duplicate would share the descriptor's offset.
  UniqueFd listing(openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!listing.is_open()) return "";
  DIR* d = fdopendir(listing.get());
  if (d == nullptr) return "";
  listing.Release();  // the listing's now, closed with it
  return FoldedEntry(d, base);
}

IoStatus DosFile::Open(const std::string& dos_name, Mode mode, FileGuard guard) {
  if (fd_.is_open()) Close();
  path_ = ResolveDosName(dos_name);
  guard_ = guard;
  if (path_.empty()) return {kFileNotFound, ENOENT};
  IoStatus status;
  UniqueFd fd = OpenWithoutWaiting(path_, OpenFlags(mode), guard, &status);
  if (!fd.is_open()) return status;
  fd_ = std::move(fd);
  return IoStatus::Ok();
}

IoStatus DosFile::ReadAt(uint64_t offset, void* data, size_t size) {
  if (!fd_.is_open()) return {kInvalidHandle, EBADF};
  if (offset > static_cast<uint64_t>(LLONG_MAX)) return {kSeekError, EINVAL};
  size_t done = 0;
  while (done < size) {
    ssize_t n = ::pread(fd_.get(), static_cast<char*>(data) + done, size - done,
                        static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) return IoStatus::Refused(Refusal::kWouldBlock);
      return IoStatus::FromErrno(errno);
    }
    if (n == 0) return IoStatus::Short(kShortRead);
    done += static_cast<size_t>(n);
  }
  return IoStatus::Ok();
}

IoStatus DosFile::WriteAt(uint64_t offset, const void* data, size_t size) {
  if (!fd_.is_open()) return {kInvalidHandle, EBADF};
  if (offset > static_cast<uint64_t>(LLONG_MAX)) return {kSeekError, EINVAL};
  size_t done = 0;
  while (done < size) {
    ssize_t n = ::pwrite(fd_.get(), static_cast<const char*>(data) + done, size - done,
                         static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      IoStatus status = WriteError(errno);
      // A full disk or a file size limit is a short write (101) by its errno
      // alone; an I/O error stays a write fault (160), also part-way.
      return status;
    }
    if (n == 0) return IoStatus::Short(kShortWrite);
    done += static_cast<size_t>(n);
  }
  return IoStatus::Ok();
}

IoStatus DosFile::Append(const void* data, size_t size) {
  if (!fd_.is_open()) return {kInvalidHandle, EBADF};
  ssize_t n;
  do {
    n = ::write(fd_.get(), data, size);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return WriteError(errno);
  if (static_cast<size_t>(n) != size) return IoStatus::Short(kShortWrite);
  return IoStatus::Ok();
}

IoStatus DosFile::Size(uint64_t* size) const {
  if (!fd_.is_open()) return {kInvalidHandle, EBADF};
  struct stat st;
  if (fstat(fd_.get(), &st) != 0) return IoStatus::FromErrno(errno);
  *size = static_cast<uint64_t>(st.st_size);
  return IoStatus::Ok();
}

IoStatus DosFile::Truncate(uint64_t size) {
  if (!fd_.is_open()) return {kInvalidHandle, EBADF};
  if (size > static_cast<uint64_t>(LLONG_MAX)) return {kSeekError, EINVAL};
  if (ftruncate(fd_.get(), static_cast<off_t>(size)) != 0)
    return IoStatus::FromErrno(errno, /*writing=*/true);
  return IoStatus::Ok();
}

IoStatus DosFile::Sync() {
  if (!fd_.is_open()) return {kInvalidHandle, EBADF};
  if (fsync(fd_.get()) != 0 && errno != EINVAL && errno != EROFS)
    return IoStatus::FromErrno(errno, /*writing=*/true);
  return IoStatus::Ok();
}

IoStatus DosFile::Close() {
  if (!fd_.is_open()) return {kInvalidHandle, EBADF};
  // close(2) reports deferred write errors (NFS, quotas).
  const int err = fd_.Close();
  if (err != 0) return IoStatus::FromErrno(err, /*writing=*/true);
  return IoStatus::Ok();
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool DosFileOpens(const std::string& dos_name, DosFile::Mode mode, FileGuard guard) {
  DosFile file;
  if (!file.Open(dos_name, mode, guard).ok()) return false;
  file.Close();
  return true;
}

bool NamesRegularFile(const std::string& dos_name, IoStatus* why) {
  struct stat st;
  const std::string path = ResolveDosName(dos_name);
  if (stat(path.c_str(), &st) != 0) {
    *why = OpenError(errno, path);
    return false;
  }
  if (S_ISREG(st.st_mode)) return true;
  const Refusal refusal = RefusalForType(st.st_mode);
  *why = IoStatus::Refused(refusal == Refusal::kNone ? Refusal::kCharacterDevice : refusal);
  return false;
}

IoStatus ReadWholeFile(const std::string& dos_name, std::string* contents, bool regular_only) {
  DosFile file;
  contents->clear();
  IoStatus status = file.Open(dos_name, DosFile::Mode::kRead);
  if (!status.ok()) return status;
  struct stat st;
  if (regular_only && (fstat(file.fd(), &st) != 0 || !S_ISREG(st.st_mode)))
    return IoStatus::Refused(Refusal::kCharacterDevice);
  char buffer[8192];
  for (;;) {
    ssize_t n = ::read(file.fd(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      contents->clear();
      if (errno == EAGAIN) return IoStatus::Refused(Refusal::kWouldBlock);
      return IoStatus::FromErrno(errno);
    }
    if (n == 0) break;
    // One byte beyond the bound tells a file of exactly the bound from a
    // larger one; a device that never ends (/dev/zero) stops here too.
    if (contents->size() + static_cast<size_t>(n) > kMaxTextFileBytes) {
      contents->clear();
      return IoStatus::Refused(Refusal::kTooLarge);
    }
    contents->append(buffer, static_cast<size_t>(n));
  }
  return file.Close();
}

IoStatus ReplaceFileContents(const std::string& dos_name, const void* data, size_t size) {
  std::string path = ResolveDosName(dos_name);
  // Write beside the file the name finally points at, so a symbolic link
  // keeps pointing at the replaced file.
  char resolved[PATH_MAX];
  if (realpath(path.c_str(), resolved) != nullptr) path = resolved;
  std::string dir, base;
  SplitName(path, &dir, &base);

  mode_t mode = kCreatedFileMode;
  struct stat st;
  bool existed = stat(path.c_str(), &st) == 0;
  if (existed) {
    mode = st.st_mode & 07777;
  } else {
    mode_t mask = umask(0);
    umask(mask);
    mode &= ~mask;
  }

  std::string temp = dir + "." + base + ".XXXXXX";
  UniqueFd made(mkstemp(temp.data()));
  if (!made.is_open()) return OpenError(errno, temp);
  const int fd = made.get();
  // Every path below closes the descriptor and removes the new file unless
  // it was renamed into place.
  struct Cleanup {
    UniqueFd fd;
    const std::string& temp;
    bool keep = false;
    ~Cleanup() {
      fd.Reset();
      if (!keep) ::unlink(temp.c_str());
    }
  } cleanup{std::move(made), temp};

  size_t done = 0;
  while (done < size) {
    ssize_t n = ::write(fd, static_cast<const char*>(data) + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      IoStatus status = IoStatus::FromErrno(errno, /*writing=*/true);
      return status;
    }
    if (n == 0) return IoStatus::Short(kShortWrite);
    done += static_cast<size_t>(n);
  }
  if (fchmod(fd, mode) != 0) return IoStatus::FromErrno(errno, true);
  if (existed && geteuid() == 0 && fchown(fd, st.st_uid, st.st_gid) != 0) {
    // Run as root, the file keeps the host's owner; a file system that
    // refuses that leaves it root's, which is no reason to lose the change.
  }
  if (existed && geteuid() != 0 && fchown(fd, static_cast<uid_t>(-1), st.st_gid) != 0) {
    // The owner keeps the file's group when it is one of the owner's groups;
    // callers that must keep it test that before (see bbsfiles::ExitInfoFile).
  }
  if (fsync(fd) != 0 && errno != EINVAL) return IoStatus::FromErrno(errno, true);
  const int closed = cleanup.fd.Close();
  if (closed != 0) return IoStatus::FromErrno(closed, true);
  if (rename(temp.c_str(), path.c_str()) != 0) return IoStatus::FromErrno(errno, true);
  cleanup.keep = true;
  // Make the rename itself durable.
  const UniqueFd dir_fd(
      ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir_fd.is_open()) fsync(dir_fd.get());
  return IoStatus::Ok();
}

}  // namespace platform
