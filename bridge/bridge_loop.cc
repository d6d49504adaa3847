/*
 * Opens the node directories, builds the agent around them and turns kernel events into calls on
 * that agent until it reports itself finished. A round of the loop waits in poll, then passes on
 * signals, directory events, door output and the time, in that order. A map from watch descriptor
 * to node index ties an inotify event to its node. The watches are set before the agent starts, so
 * a file that arrives between the two steps is queued and not missed.
 */
#include "bridge/bridge_loop.h"

#include <poll.h>
#include <sys/inotify.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <map>
#include <vector>

#include "bridge/bridge_agent.h"
#include "bridge/door_launcher.h"
#include "bridge/system_hand_over.h"
#include "platform/report_text.h"
#include "platform/signal_name.h"
#include "platform/unique_fd.h"

namespace bridge {
namespace {

// A file counts once a writer closes it or it is renamed into place, not when it is created, so a
// half-written one is not reported. The two SELF bits tell of the directory itself going away.
constexpr uint32_t kWatchMask =
    IN_CLOSE_WRITE | IN_MOVED_TO | IN_ONLYDIR | IN_EXCL_UNLINK | IN_DELETE_SELF | IN_MOVE_SELF;

// The cast cuts off fractions, so 1 is added: with 0.4 ms left a plain cast gives 0 and poll would
// spin until the deadline. The cap of 86,400,000 ms fits an int, and waking early does no harm
// because the timeout is worked out again each round.
int MillisecondsUntil(Clock::time_point when, Clock::time_point now) {
  if (when <= now) return 0;
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(when - now).count() + 1;
  return static_cast<int>(std::min<long long>(ms, 24LL * 3600 * 1000));
}

class Loop {
 public:
  Loop(BridgeAgent& agent, int signal_fd, int inotify, std::ostream& journal)
      : agent_(agent), signal_fd_(signal_fd), inotify_(inotify), journal_(journal) {}

  // The directory opened, through its descriptor: never what its name
  // may lead to later.
  bool Watch(size_t node, int dir_fd, std::string* why) {
    // The kernel has to follow this /proc link to reach the directory, so IN_DONT_FOLLOW must not
    // be added to the mask.
    const std::string pinned = "/proc/self/fd/" + std::to_string(dir_fd);
    const int wd = inotify_add_watch(inotify_, pinned.c_str(), kWatchMask);
    if (wd < 0) {
      *why = agent_.node_dir(node) + ": " + std::strerror(errno);
      return false;
    }
    // One inotify instance gives one descriptor per directory, so two nodes on the same directory
    // would share an entry and the later would win. ResolveDirs refuses a path that resolves to
    // one already named.
    watched_[wd] = node;
    return true;
  }

  void Run() {
    while (!agent_.Finished()) {
      // Built anew each round, as the set of door outputs changes. Slot 0 is the signals, slot 1
      // inotify, and slot 2 + i belongs to outputs[i].
      std::vector<pollfd> fds = {{signal_fd_, POLLIN, 0}, {inotify_, POLLIN, 0}};
      const std::vector<std::pair<size_t, int>> outputs = agent_.DoorOutputs();
      for (const auto& [node, fd] : outputs) fds.push_back({fd, POLLIN, 0});
      // A failed poll leaves revents at the zeros set above, so an interrupted round reads nothing
      // and goes straight to OnTime.
      if (poll(fds.data(), fds.size(), Timeout(Clock::now())) < 0 && errno != EINTR) {
        journal_ << "ringhold-bridge: poll: " << std::strerror(errno) << "\n" << std::flush;
        agent_.BeginShutdown(Clock::now());
      }
      const Clock::time_point now = Clock::now();
      if (fds[0].revents != 0) ReadSignals(now);
      if (fds[1].revents != 0) ReadEvents(now);
      // The list dates from before the poll, so a node may get OnDoorOutput just after ReadSignals
      // reported its door's exit. POLLHUP counts as well as POLLIN, which lets the end of the
      // output through.
      for (size_t i = 0; i < outputs.size(); ++i) {
        if (fds[2 + i].revents != 0) agent_.OnDoorOutput(outputs[i].first);
      }
      agent_.OnTime(now);
    }
  }

 private:
  // Until the agent's next deadline.
  int Timeout(Clock::time_point now) const {
    const auto next = agent_.NextDeadline();
    // With no deadline, -1 makes poll wait until a descriptor has something.
    return next ? MillisecondsUntil(*next, now) : -1;
  }

  void ReadSignals(Clock::time_point now) {
    signalfd_siginfo info;
    while (read(signal_fd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
      if (info.ssi_signo == SIGCHLD) {
        // Several exits can merge into one pending SIGCHLD, so children are reaped until none is
        // waiting. The -1 takes any child of this process, so whatever is started elsewhere in it
        // would also be reported as a door.
        int status = 0;
        pid_t pid;
        while ((pid = waitpid(-1, &status, WNOHANG)) > 0) agent_.OnDoorExited(pid, status);
      } else {
        journal_ << "ringhold-bridge: " << platform::SignalName(static_cast<int>(info.ssi_signo))
                 << ": stopping\n"
                 << std::flush;
        agent_.BeginShutdown(now);
      }
    }
  }

  void ReadEvents(Clock::time_point now) {
    alignas(inotify_event) char buffer[64 * 1024];
    ssize_t n;
    while ((n = read(inotify_, buffer, sizeof buffer)) > 0) {
      for (char* at = buffer; at < buffer + n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(at);
        // Stepped before the event is handled, so that each continue below still moves on. The
        // name is padded: RINGHOLD.REQ with its null takes 13 bytes, len is 16, and the step is 16
        // + 16 = 32.
        at += sizeof(inotify_event) + event->len;
        // An overflow event carries the descriptor -1, so this test must come before the lookup,
        // which would drop it.
        if ((event->mask & IN_Q_OVERFLOW) != 0) {
          // Events were lost: look at every directory.
          for (size_t node = 0; node < agent_.node_count(); ++node) {
            if (agent_.Serving(node)) agent_.OnRescan(node, now);
          }
          continue;
        }
        const auto found = watched_.find(event->wd);
        // Events already queued for a watch that was removed below still arrive, and are skipped
        // here.
        if (found == watched_.end()) continue;
        const size_t node = found->second;
        // The kernel has dropped this watch itself, so only the map entry is left to remove. The
        // node index was copied out first because the erase ends the iterator.
        if ((event->mask & IN_IGNORED) != 0) {
          watched_.erase(found);
          agent_.OnDirectoryMoved(node, /*lost=*/true);
        } else if ((event->mask & (IN_DELETE_SELF | IN_MOVE_SELF)) != 0) {
          agent_.OnDirectoryMoved(node, /*lost=*/false);
        } else if (event->len > 0 && agent_.Serving(node)) {
          agent_.OnFileWritten(node, event->name, now);
        }
        // The erase returns 0 when the branch above already took the entry, so a watch the kernel
        // dropped is not removed again. The IN_IGNORED that this removal causes finds no entry.
        if (!agent_.Serving(node) && watched_.erase(event->wd) != 0)
          inotify_rm_watch(inotify_, event->wd);
      }
    }
  }

  BridgeAgent& agent_;
  int signal_fd_;
  int inotify_;
  std::ostream& journal_;
  // Watch descriptor to node index, for the watches still in use.
  std::map<int, size_t> watched_;
};

// Opens every node directory, refusing one that is not the bridge's user's
// alone, or whose rv.cfg is not.
bool OpenNodes(const BridgeOptions& options, const NodeTrust& trust,
               std::vector<std::unique_ptr<NodeDirectory>>* nodes, std::string* why) {
  for (const std::string& path : options.dirs) {
    // The first refusal ends the start. Nodes keep the order of options.dirs, which gives them
    // their index.
    auto node = NodeDirectory::Open(path, trust, why);
    if (!node || !node->EntryTrusted("rv.cfg", trust, why)) return false;
    nodes->push_back(std::move(node));
  }
  return true;
}

}  // namespace

int RunBridge(const BridgeOptions& options, const NodeTrust& trust, std::ostream& journal,
              std::ostream& errors) {
  // A reader of the journal that goes away must not end the bridge with a
  // door running and the emulator stopped.
  std::signal(SIGPIPE, SIG_IGN);
  // signalfd delivers only signals that are blocked; left unblocked, SIGTERM would end the process
  // at once. The mask and the ignored SIGPIPE pass to a child through fork and exec unless the
  // launcher undoes them.
  sigset_t signals;
  sigemptyset(&signals);
  for (int s : {SIGCHLD, SIGTERM, SIGINT, SIGHUP}) sigaddset(&signals, s);
  sigprocmask(SIG_BLOCK, &signals, nullptr);
  const platform::UniqueFd signal_fd(signalfd(-1, &signals, SFD_NONBLOCK | SFD_CLOEXEC));
  const platform::UniqueFd inotify(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  int code = 0;
  if (!signal_fd.is_open() || !inotify.is_open()) {
    errors << "ringhold-bridge: " << (signal_fd.is_open() ? "inotify_init1" : "signalfd") << ": "
           << std::strerror(errno) << "\n";
    code = 1;
  } else {
    std::vector<std::unique_ptr<NodeDirectory>> nodes;
    std::string why;
    if (!OpenNodes(options, trust, &nodes, &why)) {
      errors << "ringhold-bridge: will not serve the node: " << why << "\n";
      code = 1;
    }
    // Noted now because the nodes are moved into the agent below.
    std::vector<int> fds;
    for (const auto& node : nodes) fds.push_back(node->fd());
    SystemHandOver hand_over;
    SystemDoorLauncher launcher(options.ringhold);
    BridgeAgent agent(std::move(nodes), trust, hand_over, launcher, journal);
    Loop loop(agent, signal_fd.get(), inotify.get(), journal);
    // After a failed OpenNodes the code is already 1, so nothing is watched and the agent is never
    // started.
    for (size_t node = 0; node < agent.node_count() && code == 0; ++node) {
      if (!loop.Watch(node, fds[node], &why)) {
        errors << "ringhold-bridge: cannot watch " << why << "\n";
        code = 1;
      }
    }
    if (code == 0) {
      journal << "ringhold-bridge: running " << options.ringhold << " for "
              << platform::Counted(agent.node_count(), "node") << "\n"
              << std::flush;
      agent.Start(Clock::now());
      loop.Run();
      code = agent.ExitCode();
      journal << (code == 0 ? "ringhold-bridge: stopped\n"
                            : "ringhold-bridge: no node is left to serve: stopped\n")
              << std::flush;
    }
  }
  return code;
}

}  // namespace bridge
