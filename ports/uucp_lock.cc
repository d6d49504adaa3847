#include "ports/uucp_lock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

namespace ports {
namespace {

// A lock file that holds no process id may be one its maker has not
// written yet: it is read once more after this pause.
constexpr long kUnwrittenPauseNs = 100000000;
// Ancestors looked at, at most (the chain ends at process 1 long before).
constexpr int kMaxAncestors = 64;

// The process id in a lock file, or 0 when it holds none; -1 when there is
// no such file.
pid_t ReadLockPid(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? -1 : 0;
  char text[64];
  const ssize_t got = read(fd, text, sizeof text - 1);
  close(fd);
  if (got <= 0) return 0;
  text[got] = '\0';
  size_t i = 0;
  while (text[i] == ' ') ++i;
  long pid = 0;
  bool digits = false;
  for (; text[i] >= '0' && text[i] <= '9'; ++i) {
    pid = pid * 10 + (text[i] - '0');
    digits = true;
    if (pid > 0x3FFFFFFF) return 0;
  }
  while (text[i] == ' ' || text[i] == '\n' || text[i] == '\r') ++i;
  if (!digits || text[i] != '\0' || pid <= 0) return 0;
  return static_cast<pid_t>(pid);
}

// The parent of `pid` from /proc, or 0.
pid_t ParentOf(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return 0;
  // "PID (COMMAND) STATE PPID ...": the command may hold blanks and
  // parentheses, so read from the last ")".
  const size_t close = line.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream rest(line.substr(close + 1));
  std::string state;
  long parent = 0;
  if (!(rest >> state >> parent)) return 0;
  return static_cast<pid_t>(parent);
}

bool IsAncestor(pid_t pid) {
  pid_t up = getppid();
  for (int i = 0; i < kMaxAncestors && up > 0; ++i) {
    if (up == pid) return true;
    if (up == 1) break;
    up = ParentOf(up);
  }
  return false;
}

bool IsRunning(pid_t pid) {
  // EPERM: it runs, as another user.
  return kill(pid, 0) == 0 || errno == EPERM;
}

std::string CommandName(pid_t pid) {
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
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

UucpLockState InspectUucpLock(const std::string& directory, const std::string& device) {
  UucpLockState state;
  state.path = UucpLockPath(directory, device);
  if (state.path.empty()) return state;
  const pid_t pid = ReadLockPid(state.path);
  if (pid < 0) return state;
  state.pid = pid;
  if (pid == 0 || pid == getpid() || !IsRunning(pid)) {
    // A lock with this process's own id was left by an earlier process
    // that had it: this one never made it.
    state.holder = UucpLockState::Holder::kStale;
    state.removable = MayRemove(directory, state.path);
    return state;
  }
  state.name = CommandName(pid);
  state.holder = IsAncestor(pid) ? UucpLockState::Holder::kAncestor : UucpLockState::Holder::kLive;
  return state;
}

std::string DescribeUucpLock(const UucpLockState& state) {
  const std::string process =
      "process " + std::to_string(state.pid) + (state.name.empty() ? "" : " (" + state.name + ")");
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
  bool looked_twice = false;
  for (int attempt = 0; attempt < 4; ++attempt) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0) {
      char text[16];
      const int length = std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(getpid()));
      // Readable by every program that honours the lock, whatever the umask.
      fchmod(fd, 0644);
      const bool written = write(fd, text, static_cast<size_t>(length)) == length;
      const int error = errno;
      close(fd);
      if (!written) {
        unlink(path.c_str());
        *why = "cannot write " + path + ": " + std::strerror(error);
        return false;
      }
      held_path_ = path;
      return true;
    }
    // No lock directory: no program can hold a lock there either.
    if (errno == ENOENT) return true;
    if (errno != EEXIST) {
      *why = "cannot create " + path + ": " + std::strerror(errno);
      return false;
    }
    UucpLockState state = InspectUucpLock(directory_, device);
    if (state.holder == UucpLockState::Holder::kStale && state.pid == 0 && !looked_twice) {
      looked_twice = true;
      const timespec pause{0, kUnwrittenPauseNs};
      nanosleep(&pause, nullptr);
      state = InspectUucpLock(directory_, device);
    }
    switch (state.holder) {
      case UucpLockState::Holder::kNone:
        continue;  // gone meanwhile: try again
      case UucpLockState::Holder::kAncestor:
        return true;
      case UucpLockState::Holder::kLive:
        *why = "in use: " + DescribeUucpLock(state);
        return false;
      case UucpLockState::Holder::kStale:
        break;
    }
    if (unlink(path.c_str()) != 0 && errno != ENOENT) {
      *why = DescribeUucpLock(state) + ", and cannot be removed (" + std::strerror(errno) + ")";
      return false;
    }
  }
  *why = "cannot take " + path + ": other programs keep making it";
  return false;
}

void UucpLock::Release() {
  if (!held()) return;
  // Only a lock that still holds this process's id is this process's.
  if (ReadLockPid(held_path_) == getpid()) unlink(held_path_.c_str());
  held_path_.clear();
}

}  // namespace ports
