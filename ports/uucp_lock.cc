#include "ports/uucp_lock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>

#include "platform/unique_fd.h"
#include "platform/visible_text.h"
#include "ports/proc_info.h"

namespace ports {
namespace {

// A lock file that holds no process id may be one whose maker (another
// program: this one never shows a lock without its pid) has not written it
// yet: it is read once more after this pause.
constexpr long kUnwrittenPauseNs = 100000000;
// A stale lock another process is removing (it holds the lock file's
// flock) is looked at again after this pause.
constexpr long kBusyPauseNs = 10000000;
// Rounds of making the lock and judging the one found: each round that
// starts over does so because another process changed the lock meanwhile.
constexpr int kAttempts = 8;
// More than any lock file's process id and the words after it.
constexpr size_t kLockTextLimit = 128;

void Pause(long nanoseconds) {
  const timespec pause{0, nanoseconds};
  nanosleep(&pause, nullptr);
}

// The first bytes of the file open at `fd`, or nullopt when it cannot be
// read.
std::optional<std::string> ReadLockText(int fd) {
  std::string text(kLockTextLimit, '\0');
  size_t got = 0;
  while (got < text.size()) {
    const ssize_t n = pread(fd, &text[got], text.size() - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  text.resize(got);
  return text;
}

// The text of the lock file at `path`; nullopt when there is no such file,
// empty when it cannot be read.
std::optional<std::string> ReadLockFile(const std::string& path) {
  const platform::UniqueFd fd(open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!fd.is_open()) return errno == ENOENT ? std::nullopt : std::optional<std::string>("");
  const std::optional<std::string> text = ReadLockText(fd.get());
  return text ? text : std::optional<std::string>("");
}

bool IsTextByte(char c) {
  return (c >= '0' && c <= '9') || c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Whether this process may remove `path` from `directory`: it may write
// the directory, and in a sticky one (/run/lock is) it owns the file or the
// directory.
bool MayRemove(const std::string& directory, const std::string& path) {
  struct stat dir, file;
  if (stat(directory.c_str(), &dir) != 0 || lstat(path.c_str(), &file) != 0) return false;
  if (faccessat(AT_FDCWD, directory.c_str(), W_OK | X_OK, AT_EACCESS) != 0) return false;
  if ((dir.st_mode & S_ISVTX) == 0) return true;
  const uid_t me = geteuid();
  return me == 0 || file.st_uid == me || dir.st_uid == me;
}

}  // namespace

std::string UucpLockPath(const std::string& directory, const std::string& device) {
  const size_t slash = device.rfind('/');
  const std::string name = slash == std::string::npos ? device : device.substr(slash + 1);
  if (name.empty()) return "";
  return directory + "/LCK.." + name;
}

pid_t UucpLockPid(std::string_view text) {
  if (text.size() == 4 && !std::all_of(text.begin(), text.end(), IsTextByte)) {
    int32_t binary = 0;
    std::memcpy(&binary, text.data(), sizeof binary);
    return binary > 0 ? static_cast<pid_t>(binary) : 0;
  }
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  long pid = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    pid = pid * 10 + (text[i] - '0');
    if (pid > 0x3FFFFFFF) return 0;  // no process has such an id
  }
  return static_cast<pid_t>(pid);
}

std::string UucpLockText(pid_t pid) {
  char text[16];
  std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(pid));
  return text;
}

namespace {

// What the lock file at `path` holding `text` says, `removable` aside.
UucpLockState JudgeLockText(const std::string& path, const std::string& text) {
  UucpLockState state;
  state.path = path;
  state.pid = UucpLockPid(text);
  if (state.pid == 0 || state.pid == getpid() || !ProcessRuns(state.pid)) {
    // A lock with this process's own id was left by an earlier process
    // that had it: this one never made it.
    state.holder = UucpLockState::Holder::kStale;
    return state;
  }
  state.name = CommandName(state.pid);
  state.holder =
      IsOwnAncestor(state.pid) ? UucpLockState::Holder::kAncestor : UucpLockState::Holder::kLive;
  return state;
}

}  // namespace

UucpLockState InspectUucpLock(const std::string& directory, const std::string& device) {
  const std::string path = UucpLockPath(directory, device);
  if (path.empty()) return UucpLockState{};
  const std::optional<std::string> text = ReadLockFile(path);
  if (!text) {
    UucpLockState none;
    none.path = path;
    return none;
  }
  UucpLockState state = JudgeLockText(path, *text);
  if (state.holder == UucpLockState::Holder::kStale) state.removable = MayRemove(directory, path);
  return state;
}

std::string DescribeUucpLock(const UucpLockState& state) {
  // Any process may give itself any name: it is shown in the terminal's
  // form, as the description goes to terminals, the journal and the DOS
  // side's screen.
  const std::string process =
      "process " + std::to_string(state.pid) +
      (state.name.empty() ? "" : " (" + platform::TerminalSafeText(state.name) + ")");
  switch (state.holder) {
    case UucpLockState::Holder::kNone:
      return state.path + " does not exist";
    case UucpLockState::Holder::kLive:
      return state.path + " is held by " + process;
    case UucpLockState::Holder::kAncestor:
      return state.path + " is held by " + process + ", from which this program was started";
    case UucpLockState::Holder::kStale:
      break;
  }
  if (state.pid == 0) return state.path + " holds no process id";
  return state.path + " was left by process " + std::to_string(state.pid) +
         ", which is no longer running";
}

bool UucpLock::Acquire(const std::string& device, std::string* why) {
  if (held()) return true;
  const std::string path = UucpLockPath(directory_, device);
  if (path.empty()) return true;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    switch (Make(path, why)) {
      case Step::kMade:
        held_path_ = path;
        return true;
      case Step::kNoDirectory:
        return true;  // no program can hold a lock there either
      case Step::kFailed:
        return false;
      case Step::kExists:
        break;
    }
    switch (Judge(path, why)) {
      case Verdict::kAgain:
        continue;
      case Verdict::kAncestor:
        return true;
      case Verdict::kRefused:
        return false;
    }
  }
  *why = "cannot take " + path + ": other programs keep making it";
  return false;
}

// The lock is written whole in a new file, one with no name (or, on a file
// system that has none, a temporary name), which then gets the lock's name
// in one step that fails when the name exists: no other process ever finds
// this one's lock without its pid, and so never takes it for a stale one.
UucpLock::Step UucpLock::Make(const std::string& path, std::string* why) {
  const std::string text = UucpLockText(getpid());
  for (const bool named : {false, true}) {
    std::string temporary = directory_ + "/LTMP.XXXXXX";
    platform::UniqueFd file(named
                                ? mkostemp(temporary.data(), O_CLOEXEC)
                                : open(directory_.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644));
    const int fd = file.get();
    if (fd < 0) {
      if (errno == ENOENT || errno == ENOTDIR) return Step::kNoDirectory;
      if (!named && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) continue;
      *why = "cannot create " + path + ": " + std::strerror(errno);
      return Step::kFailed;
    }
    // Readable by every program that honours it, whatever the umask.
    fchmod(fd, 0644);
    struct stat made {};
    const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
                         fstat(fd, &made) == 0;
    int error = errno;
    int linked = -1;
    if (written) {
      const std::string source = named ? temporary : "/proc/self/fd/" + std::to_string(fd);
      linked =
          linkat(AT_FDCWD, source.c_str(), AT_FDCWD, path.c_str(), named ? 0 : AT_SYMLINK_FOLLOW);
      error = errno;
    }
    file.Reset();
    if (named) unlink(temporary.c_str());
    if (linked == 0) {
      held_device_ = made.st_dev;
      held_inode_ = made.st_ino;
      return Step::kMade;
    }
    if (!written) {
      *why = "cannot write " + path + ": " + std::strerror(error);
      return Step::kFailed;
    }
    if (error == EEXIST) return Step::kExists;
    if (!named && error == ENOENT) continue;  // no /proc to name the file by
    *why = "cannot create " + path + ": " + std::strerror(error);
    return Step::kFailed;
  }
  *why = "cannot create " + path;
  return Step::kFailed;
}

// Judges the lock found at `path`, and removes it when it is stale. Of the
// processes that find one stale lock, only the first to hold its flock
// while the name still leads to that same file, with the same text, removes
// it; the others find the name changed and start over, so no process ever
// removes a lock another has just made in its place.
UucpLock::Verdict UucpLock::Judge(const std::string& path, std::string* why) {
  platform::UniqueFd lock_file(
      open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
  const int fd = lock_file.get();
  if (fd < 0) {
    if (errno == ENOENT) return Verdict::kAgain;  // gone meanwhile
    *why = "cannot read " + path + ": " +
           (errno == ELOOP ? std::string("it is a symbolic link, not a lock file")
                           : std::string(std::strerror(errno)));
    return Verdict::kRefused;
  }
  std::optional<std::string> text = ReadLockText(fd);
  if (text && UucpLockPid(*text) == 0) {
    Pause(kUnwrittenPauseNs);
    text = ReadLockText(fd);
  }
  if (!text) {
    *why = "cannot read " + path + ": " + std::strerror(errno);
    return Verdict::kRefused;
  }
  const UucpLockState state = JudgeLockText(path, *text);
  if (state.holder != UucpLockState::Holder::kStale) {
    if (state.holder == UucpLockState::Holder::kAncestor) return Verdict::kAncestor;
    *why = "in use: " + DescribeUucpLock(state);
    return Verdict::kRefused;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    lock_file.Reset();
    if (error != EWOULDBLOCK) {
      *why = DescribeUucpLock(state) + ", and cannot be locked to remove it (" +
             std::strerror(error) + ")";
      return Verdict::kRefused;
    }
    Pause(kBusyPauseNs);  // another process is removing it
    return Verdict::kAgain;
  }
  struct stat opened {};
  struct stat named {};
  const std::optional<std::string> now = ReadLockText(fd);
  const bool same = fstat(fd, &opened) == 0 && lstat(path.c_str(), &named) == 0 &&
                    opened.st_dev == named.st_dev && opened.st_ino == named.st_ino && now == text;
  Verdict verdict = Verdict::kAgain;
  if (same && unlink(path.c_str()) != 0 && errno != ENOENT) {
    *why = DescribeUucpLock(state) + ", and cannot be removed (" + std::strerror(errno) + ")";
    verdict = Verdict::kRefused;
  }
  lock_file.Reset();  // the flock goes with it, after the unlink
  return verdict;
}

void UucpLock::Release() {
  if (!held()) return;
  // Only the file this object made, while it still holds this process's
  // id, is this process's lock.
  struct stat named {};
  if (lstat(held_path_.c_str(), &named) == 0 && named.st_dev == held_device_ &&
      named.st_ino == held_inode_) {
    const std::optional<std::string> text = ReadLockFile(held_path_);
    if (text && UucpLockPid(*text) == getpid()) unlink(held_path_.c_str());
  }
  held_path_.clear();
}

}  // namespace ports
