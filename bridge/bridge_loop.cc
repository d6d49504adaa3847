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

namespace bridge {
namespace {

constexpr uint32_t kWatchMask =
    IN_CLOSE_WRITE | IN_MOVED_TO | IN_ONLYDIR | IN_EXCL_UNLINK | IN_DELETE_SELF | IN_MOVE_SELF;

class Watches {
 public:
  Watches(int inotify, const BridgeAgent& agent) : inotify_(inotify), agent_(agent) {}

  bool Add(size_t node, std::string* why) {
    const int wd = inotify_add_watch(inotify_, agent_.node_dir(node).c_str(), kWatchMask);
    if (wd < 0) {
      *why = agent_.node_dir(node) + ": " + std::strerror(errno);
      return false;
    }
    nodes_[wd] = node;
    return true;
  }
  // The node of a watch, or -1.
  long NodeOf(int wd) const {
    const auto found = nodes_.find(wd);
    return found == nodes_.end() ? -1 : static_cast<long>(found->second);
  }
  void Forget(int wd) { nodes_.erase(wd); }
  void Remove(int wd) {
    inotify_rm_watch(inotify_, wd);
    nodes_.erase(wd);
  }

 private:
  int inotify_;
  const BridgeAgent& agent_;
  std::map<int, size_t> nodes_;
};

int MillisecondsUntil(Clock::time_point when, Clock::time_point now) {
  if (when <= now) return 0;
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(when - now).count() + 1;
  return static_cast<int>(std::min<long long>(ms, 24LL * 3600 * 1000));
}

}  // namespace

int RunBridge(const BridgeOptions& options, std::ostream& journal, std::ostream& errors) {
  // A reader of the journal that goes away must not end the bridge with a
  // door running and the emulator stopped.
  std::signal(SIGPIPE, SIG_IGN);
  sigset_t signals;
  sigemptyset(&signals);
  for (int s : {SIGCHLD, SIGTERM, SIGINT, SIGHUP}) sigaddset(&signals, s);
  sigprocmask(SIG_BLOCK, &signals, nullptr);
  const int signal_fd = signalfd(-1, &signals, SFD_NONBLOCK | SFD_CLOEXEC);
  const int inotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (signal_fd < 0 || inotify < 0) {
    errors << "ringhold-bridge: " << (signal_fd < 0 ? "signalfd" : "inotify_init1") << ": "
           << std::strerror(errno) << "\n";
    return 1;
  }

  SystemHandOver hand_over;
  SystemDoorLauncher launcher(options.ringhold);
  BridgeAgent agent(options.dirs, hand_over, launcher, journal);
  Watches watches(inotify, agent);
  for (size_t node = 0; node < agent.node_count(); ++node) {
    std::string why;
    if (!watches.Add(node, &why)) {
      errors << "ringhold-bridge: cannot watch " << why << "\n";
      close(inotify);
      close(signal_fd);
      return 1;
    }
  }
  journal << "ringhold-bridge: running " << options.ringhold << " for " << agent.node_count()
          << (agent.node_count() == 1 ? " node" : " nodes") << "\n"
          << std::flush;
  agent.Start(Clock::now());

  std::vector<size_t> unwatched;
  Clock::time_point rewatch_at;
  while (!agent.Finished()) {
    std::vector<pollfd> fds = {{signal_fd, POLLIN, 0}, {inotify, POLLIN, 0}};
    const std::vector<std::pair<size_t, int>> outputs = agent.DoorOutputs();
    for (const auto& [node, fd] : outputs) fds.push_back({fd, POLLIN, 0});
    Clock::time_point now = Clock::now();
    int timeout = -1;
    if (const auto next = agent.NextDeadline()) timeout = MillisecondsUntil(*next, now);
    if (!unwatched.empty()) {
      const int rewatch = MillisecondsUntil(rewatch_at, now);
      timeout = timeout < 0 ? rewatch : std::min(timeout, rewatch);
    }
    if (poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) {
      errors << "ringhold-bridge: poll: " << std::strerror(errno) << "\n";
      agent.BeginShutdown(Clock::now());
    }
    now = Clock::now();

    if (fds[0].revents != 0) {
      signalfd_siginfo info;
      while (read(signal_fd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        if (info.ssi_signo == SIGCHLD) {
          int status = 0;
          pid_t pid;
          while ((pid = waitpid(-1, &status, WNOHANG)) > 0) agent.OnDoorExited(pid, status);
        } else {
          journal << "ringhold-bridge: SIG" << sigabbrev_np(static_cast<int>(info.ssi_signo))
                  << ": stopping\n"
                  << std::flush;
          agent.BeginShutdown(now);
        }
      }
    }

    if (fds[1].revents != 0) {
      alignas(inotify_event) char buffer[64 * 1024];
      ssize_t n;
      while ((n = read(inotify, buffer, sizeof buffer)) > 0) {
        for (char* at = buffer; at < buffer + n;) {
          const auto* event = reinterpret_cast<const inotify_event*>(at);
          at += sizeof(inotify_event) + event->len;
          if ((event->mask & IN_Q_OVERFLOW) != 0) {
            // Events were lost: look at every directory.
            for (size_t node = 0; node < agent.node_count(); ++node) agent.OnRescan(node, now);
            continue;
          }
          const long node = watches.NodeOf(event->wd);
          if (node < 0) continue;
          if ((event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) != 0) {
            // The name no longer leads to the directory that was watched.
            if ((event->mask & IN_IGNORED) != 0) {
              watches.Forget(event->wd);
            } else {
              watches.Remove(event->wd);
            }
            journal << agent.node_dir(static_cast<size_t>(node))
                    << ": the directory is gone; looking for it again every " << kRewatchMs / 1000
                    << " s\n"
                    << std::flush;
            if (std::find(unwatched.begin(), unwatched.end(), node) == unwatched.end())
              unwatched.push_back(static_cast<size_t>(node));
            rewatch_at = now + std::chrono::milliseconds(kRewatchMs);
            continue;
          }
          if (event->len > 0) agent.OnFileWritten(static_cast<size_t>(node), event->name, now);
        }
      }
    }

    for (size_t i = 0; i < outputs.size(); ++i) {
      if (fds[2 + i].revents != 0) agent.OnDoorOutput(outputs[i].first);
    }

    if (!unwatched.empty() && now >= rewatch_at) {
      std::vector<size_t> still;
      for (size_t node : unwatched) {
        std::string why;
        if (watches.Add(node, &why)) {
          journal << agent.node_dir(node) << ": watching again\n" << std::flush;
          agent.OnRescan(node, now);
        } else {
          still.push_back(node);
        }
      }
      unwatched = still;
      rewatch_at = now + std::chrono::milliseconds(kRewatchMs);
    }
    agent.OnTime(now);
  }
  journal << "ringhold-bridge: stopped\n" << std::flush;
  close(inotify);
  close(signal_fd);
  return 0;
}

}  // namespace bridge
