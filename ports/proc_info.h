// What /proc tells of this host's processes: whether one runs, its parent,
// name, state, real user and tracer, which processes hold a device, and
// this program's own path. The one reader of /proc for the tools, the UUCP
// lock and the bridge.
#ifndef PORTS_PROC_INFO_H_
#define PORTS_PROC_INFO_H_

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace ports {

// The running program's path, empty when the system does not tell.
std::string RunningProgram();

// Whether a process with this id exists, as any user (one not yet waited
// for counts).
bool ProcessRuns(pid_t pid);

// The parent of `pid`, 0 when it has none or is not there.
pid_t ParentOf(pid_t pid);

// Whether `pid` is an ancestor of this process. Every process descends
// from process 1, so process 1 counts only as this process's parent.
bool IsOwnAncestor(pid_t pid);

// The process's command name (as /proc/PID/comm shows it, to its first
// newline), empty when it is not there.
std::string CommandName(pid_t pid);

// The state letter of the process ('R', 'S', 'T', 'Z', ...), 0 when it is
// not there.
char ProcessState(pid_t pid);

// Whether any thread of the process has not exited: a leader that has
// exited shows Z while the others run on. False when it is not there.
bool AnyThreadRuns(pid_t pid);

// Whether every thread of the process that has not exited is stopped
// (state T or t); a leader that has exited while others run on (Z) does
// not count.
bool ProcessStopped(pid_t pid);

// The real user id and the tracer (0: none) of a process: the tracer of
// any of its threads, as a tracer attaches to one. False when it has no
// status (it has ended).
bool ReadOwnerAndTracer(pid_t pid, uid_t* uid, pid_t* tracer);

// Calls `visit` with each descriptor directory of the process
// ("/proc/PID/fd", "/proc/PID/task/TID/fd") until it returns false, each
// table once: the leader's, and a thread's only when kcmp(2) finds its
// table another (a thread may have one of its own, unshare(CLONE_FILES),
// and a leader that has exited has none, while the others keep theirs); a
// thread's whenever kcmp cannot tell (refused, or not there). False when
// the threads cannot be listed.
bool ForEachDescriptorTable(pid_t pid, const std::function<bool(const std::string&)>& visit);

// Whether the process has a descriptor open on the character device with
// the number `device`, in any of its tables (ForEachDescriptorTable): 1
// when it has, 0 when not (or it has ended), -1 when not seen and the
// descriptors cannot be looked at.
int HoldsDevice(pid_t pid, dev_t device);

// The names that /proc/devices gives the character devices numbered
// `major` ("ttyS", "ttyAMA"), as systemd's DeviceAllow=char-NAME takes them.
std::vector<std::string> CharacterDeviceNames(unsigned major);

// The processes, other than `self`, with a descriptor open on the
// character device with the number `device`.
struct DeviceHolders {
  std::vector<pid_t> pids;
  int not_looked_into = 0;  // processes whose descriptors cannot be seen
  std::string error;        // set when /proc cannot be listed
};
DeviceHolders FindProcessesHolding(dev_t device, pid_t self);

}  // namespace ports

#endif  // PORTS_PROC_INFO_H_
