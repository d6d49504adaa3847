#include "platform/append_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include "platform/dos_file.h"
#include "platform/file_lock.h"
#include "platform/unique_fd.h"

namespace platform {

namespace {

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// ENOENT is "path not found" when the directory itself is missing.
IoStatus OpenFailure(int err, const std::string& path) {
  if (err == ENOENT) {
    const std::string dir = DirectoryOf(path);
    struct stat st;
    if (!dir.empty() && stat(dir.c_str(), &st) != 0) return {kPathNotFound, err};
  }
  return IoStatus::FromErrno(err);
}

// Writes all of `text` at the end of the file open as `fd` (O_APPEND); when
// any part of it fails, the file is cut back to its length before.
IoStatus AppendLocked(int fd, std::string_view text) {
  FileLock lock;
  IoStatus status = lock.Exclusive(fd, LockKind::kRecord);
  if (!status.ok()) return status;
  struct stat st;
  if (fstat(fd, &st) != 0) return IoStatus::FromErrno(errno);
  const off_t before = st.st_size;
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    status = n < 0 ? IoStatus::FromErrno(errno, /*writing=*/true) : IoStatus::Short(kShortWrite);
    // Under the lock nobody else has written since: the cut takes back only
    // this addition's bytes. A device (/dev/null) is not cut.
    if (done > 0 && S_ISREG(st.st_mode) && ftruncate(fd, before) != 0) {
      // Nothing more can be done; the error below reports the write.
    }
    return status;
  }
  return IoStatus::Ok();
}

// Closes `fd`: a close error (a deferred write error) is the result unless
// `status` is one already.
IoStatus CloseChecked(UniqueFd fd, IoStatus status) {
  const int err = fd.Close();
  if (err != 0 && status.ok()) return IoStatus::FromErrno(err, /*writing=*/true);
  return status;
}

// Makes the file at `path` hold `contents`, unless it exists: EEXIST then.
IoStatus CreateWhole(const std::string& path, std::string_view contents, FileGuard guard) {
  const std::string dir = DirectoryOf(path);
  std::string temp = dir + "." + path.substr(dir.size()) + ".XXXXXX";
  UniqueFd made(mkstemp(temp.data()));
  if (!made.is_open()) return OpenFailure(errno, temp);
  const int fd = made.get();
  IoStatus status = IoStatus::Ok();
  size_t done = 0;
  while (done < contents.size() && status.ok()) {
    const ssize_t n = ::write(fd, contents.data() + done, contents.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      status = n < 0 ? IoStatus::FromErrno(errno, true) : IoStatus::Short(kShortWrite);
    }
  }
  // The mode a plain create would give: kCreatedFileMode less the umask.
  const mode_t mask = umask(0);
  umask(mask);
  if (status.ok() && fchmod(fd, kCreatedFileMode & ~mask) != 0)
    status = IoStatus::FromErrno(errno, true);
  status = CloseChecked(std::move(made), status);
  if (status.ok() && link(temp.c_str(), path.c_str()) != 0) {
    const int err = errno;
    if (err == EEXIST) {
      status = {kAccessDenied, EEXIST};
    } else if (err == EPERM || err == EOPNOTSUPP || err == ENOSYS || err == EMLINK) {
      // No hard links here: create the file exclusively and write into it.
      unlink(temp.c_str());
      IoStatus opened;
      UniqueFd whole =
          OpenWithoutWaiting(path, O_WRONLY | O_CREAT | O_EXCL | O_APPEND, guard, &opened);
      if (!whole.is_open()) return opened;
      const IoStatus appended = AppendLocked(whole.get(), contents);
      return CloseChecked(std::move(whole), appended);
    } else {
      status = IoStatus::FromErrno(err, true);
    }
  }
  unlink(temp.c_str());
  return status;
}

}  // namespace

IoStatus AppendWhole(const std::string& dos_name, std::string_view new_file_prefix,
                     std::string_view text, FileGuard guard, bool* created) {
  if (created != nullptr) *created = false;
  const std::string path = ResolveDosName(dos_name);
  if (path.empty()) return {kFileNotFound, ENOENT};
  // An existing file is appended to; a missing one is made whole. A file
  // that another writer makes (or removes) between the two tries is met on
  // the next round.
  for (int round = 0;; ++round) {
    IoStatus opened;
    UniqueFd fd = OpenWithoutWaiting(path, O_WRONLY | O_APPEND, guard, &opened);
    if (fd.is_open()) {
      const IoStatus appended = AppendLocked(fd.get(), text);
      return CloseChecked(std::move(fd), appended);
    }
    if (opened.sys_errno != ENOENT || opened.refusal != Refusal::kNone || round >= 8) return opened;
    std::string contents(new_file_prefix);
    contents.append(text);
    const IoStatus status = CreateWhole(path, contents, guard);
    if (status.sys_errno != EEXIST) {
      if (status.ok() && created != nullptr) *created = true;
      return status;
    }
  }
}

}  // namespace platform
