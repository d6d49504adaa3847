#include "ports/proc_info.h"

#include <dirent.h>
#include <linux/kcmp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>

namespace ports {
namespace {

std::string ProcPath(pid_t pid, const char* file) {
  return "/proc/" + std::to_string(pid) + "/" + file;
}

bool AllDigits(const char* name) {
  if (*name == '\0') return false;
  for (; *name != '\0'; ++name) {
    if (*name < '0' || *name > '9') return false;
  }
  return true;
}

std::string ReadSmallFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The fields of a stat file after the command name, which may itself hold
// blanks, parentheses and newlines: "STATE PPID ...".
std::string StatAfterName(const std::string& stat_path) {
  const std::string stat = ReadSmallFile(stat_path);
  // The last parenthesis ends the name: in "7 (x) Z 1 (y) R 5 ..." a search from the front would
  // give Z as the state, while rfind leaves "R 5 ...".
  const size_t close = stat.rfind(')');
  if (close == std::string::npos || close + 2 >= stat.size()) return "";
  return stat.substr(close + 2);
}

// Calls `visit` with the /proc directory of each thread of `pid`
// ("/proc/PID/task/TID") until it returns false. False when the threads
// cannot be listed.
template <typename Visit>
bool ForEachThread(pid_t pid, Visit visit) {
  const std::string tasks = ProcPath(pid, "task");
  DIR* listing = opendir(tasks.c_str());
  if (listing == nullptr) return false;
  while (const dirent* entry = readdir(listing)) {
    if (AllDigits(entry->d_name) && !visit(tasks + "/" + entry->d_name)) break;
  }
  closedir(listing);
  return true;
}

// Whether the threads `a` and `b` have one descriptor table: 1 when they
// have, 0 when not, -1 when the system cannot tell (kcmp refused, or not
// there: ENOSYS under qemu-user or a kernel built without it).
int ShareDescriptorTable(pid_t a, pid_t b) {
  const long order = syscall(SYS_kcmp, a, b, KCMP_FILES, 0, 0);
  if (order < 0) return -1;
  return order == 0 ? 1 : 0;
}

// Whether the descriptor directory `fds` holds the character device
// `device`: 1, 0, or -1 when it cannot be looked at.
int TableHoldsDevice(const std::string& fds, dev_t device) {
  DIR* listing = opendir(fds.c_str());
  if (listing == nullptr) return errno == ENOENT ? 0 : -1;
  int holds = 0;
  while (const dirent* entry = readdir(listing)) {
    if (!AllDigits(entry->d_name)) continue;
    struct stat st;
    if (fstatat(dirfd(listing), entry->d_name, &st, 0) == 0 && S_ISCHR(st.st_mode) &&
        st.st_rdev == device) {
      holds = 1;
      break;
    }
  }
  closedir(listing);
  return holds;
}

}  // namespace

std::string RunningProgram() {
  char path[4096];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path);
  // readlink adds no terminator and cuts a long path silently, so a result that fills the buffer
  // counts as unknown.
  if (length <= 0 || static_cast<size_t>(length) >= sizeof path) return "";
  return std::string(path, static_cast<size_t>(length));
}

bool ProcessRuns(pid_t pid) {
  // EPERM: it runs, as another user.
  return kill(pid, 0) == 0 || errno == EPERM;
}

pid_t ParentOf(pid_t pid) {
  const std::string fields = StatAfterName(ProcPath(pid, "stat"));
  const size_t blank = fields.find(' ');
  if (blank == std::string::npos) return 0;
  return static_cast<pid_t>(std::atoi(fields.c_str() + blank + 1));
}

bool IsOwnAncestor(pid_t pid) {
  // The walk below stops before 1, so process 1 is settled here.
  if (pid == 1) return getppid() == 1;
  // The set ends the walk should /proc ever show a loop.
  std::set<pid_t> seen;
  for (pid_t up = getppid(); up > 1 && seen.insert(up).second; up = ParentOf(up)) {
    if (up == pid) return true;
  }
  return false;
}

std::string CommandName(pid_t pid) {
  const std::string comm = ReadSmallFile(ProcPath(pid, "comm"));
  return comm.substr(0, comm.find('\n'));
}

char ProcessState(pid_t pid) {
  const std::string fields = StatAfterName(ProcPath(pid, "stat"));
  return fields.empty() ? '\0' : fields[0];
}

bool AnyThreadRuns(pid_t pid) {
  bool runs = false;
  ForEachThread(pid, [&](const std::string& task) {
    const std::string fields = StatAfterName(task + "/stat");
    runs = !fields.empty() && fields[0] != 'Z' && fields[0] != 'X';
    return !runs;
  });
  return runs;
}

bool ProcessStopped(pid_t pid) {
  bool stopped = true;
  int seen = 0;
  ForEachThread(pid, [&](const std::string& task) {
    const std::string fields = StatAfterName(task + "/stat");
    // A thread that ended between the listing and the read has no state;
    // a leader that has exited while other threads run on shows Z.
    if (fields.empty() || fields[0] == 'Z' || fields[0] == 'X') return true;
    ++seen;
    if (fields[0] != 'T' && fields[0] != 't') stopped = false;
    return true;
  });
  return stopped && seen > 0;
}

bool ReadOwnerAndTracer(pid_t pid, uid_t* uid, pid_t* tracer) {
  const std::string status = ReadSmallFile(ProcPath(pid, "status"));
  const size_t uid_at = status.find("\nUid:");
  const size_t tracer_at = status.find("\nTracerPid:");
  if (uid_at == std::string::npos || tracer_at == std::string::npos) return false;
  // "Uid:\treal\teffective\tsaved\tfs"
  *uid = static_cast<uid_t>(std::strtoul(status.c_str() + uid_at + 5, nullptr, 10));
  *tracer = static_cast<pid_t>(std::atoi(status.c_str() + tracer_at + 11));
  // A tracer attaches to one thread: the first traced one counts.
  ForEachThread(pid, [&](const std::string& task) {
    if (*tracer != 0) return false;
    const std::string thread = ReadSmallFile(task + "/status");
    const size_t at = thread.find("\nTracerPid:");
    if (at != std::string::npos) *tracer = static_cast<pid_t>(std::atoi(thread.c_str() + at + 11));
    return true;
  });
  return true;
}

bool ForEachDescriptorTable(pid_t pid, const std::function<bool(const std::string&)>& visit) {
  if (!visit(ProcPath(pid, "fd"))) return true;
  // Most threads share the leader's table, which has just been read. The
  // others are compared with it, or, when the leader has exited (Z: its
  // table is gone, the others keep theirs), with the first of them read.
  pid_t reference = ProcessState(pid) == 'Z' ? 0 : pid;
  return ForEachThread(pid, [&](const std::string& task) {
    const pid_t thread = static_cast<pid_t>(std::atoi(task.c_str() + task.rfind('/') + 1));
    if (thread == pid) return true;
    if (reference != 0 && ShareDescriptorTable(reference, thread) == 1) return true;
    if (reference == 0) reference = thread;
    return visit(task + "/fd");
  });
}

int HoldsDevice(pid_t pid, dev_t device) {
  int holds = 0;
  bool refused = false;
  ForEachDescriptorTable(pid, [&](const std::string& fds) {
    const int in_table = TableHoldsDevice(fds, device);
    if (in_table > 0) holds = 1;
    if (in_table < 0) refused = true;
    return holds == 0;
  });
  return holds == 0 && refused ? -1 : holds;
}

std::vector<std::string> CharacterDeviceNames(unsigned major) {
  // "Character devices:", then "%3d %s" a line, up to a blank line and
  // "Block devices:".
  std::ifstream in("/proc/devices");
  std::vector<std::string> names;
  std::string line;
  bool character = false;
  while (std::getline(in, line)) {
    if (line == "Character devices:") {
      character = true;
    } else if (line.empty() || line.back() == ':') {
      character = false;
    } else if (character) {
      char* end = nullptr;
      const unsigned long number = std::strtoul(line.c_str(), &end, 10);
      if (end != line.c_str() && *end == ' ' && number == major) names.push_back(end + 1);
    }
  }
  return names;
}

DeviceHolders FindProcessesHolding(dev_t device, pid_t self) {
  DeviceHolders found;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) {
    found.error = std::string("/proc: ") + std::strerror(errno);
    return found;
  }
  while (const dirent* entry = readdir(proc)) {
    if (!AllDigits(entry->d_name)) continue;
    const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
    if (pid == self) continue;
    const int holds = HoldsDevice(pid, device);
    // A refusal is counted apart, so the caller can tell "nobody holds it" from "could not see".
    if (holds < 0) {
      ++found.not_looked_into;
    } else if (holds > 0) {
      found.pids.push_back(pid);
    }
  }
  closedir(proc);
  return found;
}

}  // namespace ports
