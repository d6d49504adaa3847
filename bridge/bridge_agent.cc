#include "bridge/bridge_agent.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "bridge/door_request.h"
#include "bridge/node_door.h"
#include "platform/report_text.h"
#include "platform/signal_name.h"
#include "platform/visible_text.h"

namespace bridge {
namespace {

// A door gets at least this long before the bridge ends it, whatever its
// settings say.
constexpr int kLeastBoundSeconds = 60;
// A line of door output longer than this is written out in parts.
constexpr size_t kLongestLine = 4096;

std::string Pid(pid_t pid) {
  return std::to_string(pid);
}

// The name a device is known by, for telling whether two nodes share one.
std::string DeviceKey(const std::string& device) {
  // Links are resolved, so two names for one device compare equal. A path that cannot be resolved
  // is compared as written.
  char resolved[PATH_MAX];
  return realpath(device.c_str(), resolved) != nullptr ? resolved : device;
}

// "dosbox (pid 12), minicom (pid 34)", the first few of a long list.
std::string HolderList(const std::vector<Holder>& holders) {
  constexpr size_t kShown = 4;
  std::string list;
  for (size_t i = 0; i < holders.size() && i < kShown; ++i)
    list += (i == 0 ? "" : ", ") + holders[i].name + " (pid " + Pid(holders[i].pid) + ")";
  // Six holders give four names and "and 2 more".
  if (holders.size() > kShown) list += " and " + std::to_string(holders.size() - kShown) + " more";
  return list;
}

// " (3 processes of other users could not be looked into)", or nothing.
std::string Unseen(const HolderSearch& search) {
  if (search.not_looked_into <= 0) return "";
  return " (" +
         platform::Counted(static_cast<uint64_t>(search.not_looked_into), "process of another user",
                           "processes of other users") +
         " could not be looked into)";
}

// Why a device of another user that is a pseudo-terminal is not used: that
// user's processes hold it (a session, a program), and they cannot be seen.
bool OthersPseudoTerminal(const std::string& device, const HolderSearch& search,
                          const NodeTrust& trust, std::string* why) {
  if (!search.pseudo_terminal || search.device_owner == trust.user) return false;
  *why = device + " is a pseudo-terminal of uid " + std::to_string(search.device_owner) +
         ", not of ringhold-bridge's user (uid " + std::to_string(trust.user) +
         "): the processes that hold it cannot be looked into, so it is not handed over";
  return true;
}

// The request files in a directory, by their names as they are.
std::vector<std::string> RequestsIn(const NodeDirectory& dir) {
  std::vector<std::string> found;
  for (const std::string& name : dir.Names()) {
    if (IsRequestName(name)) found.push_back(name);
  }
  return found;
}

}  // namespace

// The door's run for one request, from its start until its exit is seen.
struct BridgeAgent::DoorRun {
  std::string request_name;
  std::string token;
  std::string device;
  std::unique_ptr<PortLease> lease;
  DoorProcess door;
  int bound_seconds = 0;
  Clock::time_point overrun_at;
  bool ending = false;  // told to end (SIGTERM)
  Clock::time_point kill_at;
  bool killed = false;
  std::string partial;  // door output after the last line break
};

struct BridgeAgent::Node {
  std::unique_ptr<NodeDirectory> dir;
  bool dropped = false;          // its name no longer leads to it: not served
  std::unique_ptr<DoorRun> run;  // none between runs
};

BridgeAgent::BridgeAgent(std::vector<std::unique_ptr<NodeDirectory>> dirs, const NodeTrust& trust,
                         PortHandOver& hand_over, DoorLauncher& doors, std::ostream& journal)
    : hand_over_(hand_over), doors_(doors), journal_(journal), trust_(trust) {
  // A node's number is its place in this list. The event methods take that number and DoorOutputs
  // gives it back.
  for (auto& dir : dirs) {
    nodes_.push_back(std::make_unique<Node>());
    nodes_.back()->dir = std::move(dir);
  }
}

BridgeAgent::~BridgeAgent() {
  // A door still running has its lease ended here, with the journal there
  // to tell it: its holder runs on.
  nodes_.clear();
}

const std::string& BridgeAgent::node_dir(size_t node) const {
  return nodes_[node]->dir->path();
}

bool BridgeAgent::Serving(size_t node) const {
  return !nodes_[node]->dropped;
}

void BridgeAgent::Note(const Node& node, const std::string& text) {
  // Names from outside (process names, the door's output, file names) are
  // in it: the journal gets no control byte but the tab.
  journal_ << platform::JournalText(node.dir->path() + ": " + text) << '\n' << std::flush;
}

void BridgeAgent::Start(Clock::time_point now) {
  for (auto& node : nodes_) {
    // Before the node is said to be watched: a request made after that
    // line is taken.
    for (const std::string& name : RequestsIn(*node->dir))
      TakeRequest(*node, name, now, /*stale=*/true);
    NodeDoor door;
    std::string why;
    const bool readable = ReadNodeDoor(*node->dir, trust_, &door, &why);
    const HolderSearch search = readable ? hand_over_.FindHolders(door.device) : HolderSearch{};
    if (!readable || OthersPseudoTerminal(door.device, search, trust_, &why)) {
      Note(*node, "watching for " + std::string(kRequestName) +
                      ", but a request now would be refused: " + why);
    } else {
      std::string held = "not held open by any process now" + Unseen(search);
      if (!search.error.empty()) {
        held = "not usable now (" + search.error + ")";
      } else if (!search.holders.empty()) {
        held = "held open by " + HolderList(search.holders);
      }
      Note(*node, "watching for " + std::string(kRequestName) + "; the door's device " +
                      door.device + " is " + held + "; longest door run about " +
                      std::to_string(door.longest_run_seconds) +
                      " s (RINGHOLD.BAT should wait at least that long)");
    }
  }
}

void BridgeAgent::OnFileWritten(size_t node, const std::string& name, Clock::time_point now) {
  if (IsRequestName(name)) TakeRequest(*nodes_[node], name, now, /*stale=*/false);
}

// Works from the directory's listing instead of one reported name. If it finds several requests,
// the first that can be launched runs and the later ones are refused as busy.
void BridgeAgent::OnRescan(size_t node, Clock::time_point now) {
  for (const std::string& name : RequestsIn(*nodes_[node]->dir))
    TakeRequest(*nodes_[node], name, now, /*stale=*/false);
}

void BridgeAgent::OnDirectoryMoved(size_t node, bool lost) {
  DropIfMoved(*nodes_[node], lost);
}

// Returns true when the node is out of service, and writes the reason only the first time. Nothing
// clears dropped, so a directory moved back is not served again. A door already running is left to
// end normally through Finish.
bool BridgeAgent::DropIfMoved(Node& node, bool lost) {
  if (node.dropped) return true;
  if (!lost && node.dir->NameLeadsHere()) return false;
  node.dropped = true;
  Note(node, std::string(lost ? "the directory can no longer be watched"
                              : "the name no longer leads to the directory that was opened "
                                "(moved away or replaced)") +
                 ": this node is no longer served");
  return true;
}

void BridgeAgent::TakeRequest(Node& node, const std::string& name, Clock::time_point now,
                              bool stale) {
  // Never a request in a directory that took the node's place.
  if (DropIfMoved(node, false)) return;
  std::string contents, why;
  const Taken taken = bridge::TakeRequest(*node.dir, name, &contents, &why);
  if (taken == Taken::kGone) return;
  if (taken == Taken::kRefused) {
    Refuse(node, name, kNoToken, why);
    return;
  }
  std::string token;
  if (!ParseRequestToken(contents, &token)) {
    Refuse(node, name, kNoToken,
           "the request holds no token (1 to " + std::to_string(kMaxTokenLength) +
               " letters and digits): " + platform::QuotedText(contents, 40));
    return;
  }
  if (stale) {
    Refuse(node, name, token, "it was made before ringhold-bridge started");
  } else if (shutting_down_) {
    Refuse(node, name, token, "ringhold-bridge is stopping");
  } else if (node.run) {
    Refuse(node, name, token,
           "the door is running for request " + node.run->token + " (ringhold pid " +
               Pid(node.run->door.pid) + "); one request at a time per node");
  } else {
    Launch(node, name, token, now);
  }
}

void BridgeAgent::Answer(Node& node, const std::string& request_name, const std::string& token,
                         int code, const std::string& what) {
  // A result that cannot be written is only noted, so callers go on and the stopped holder is
  // still resumed.
  std::string why;
  if (!WriteResult(*node.dir, request_name, FormatResult(token, code, what), &why))
    Note(node, "the result of request " + token + " could not be written: " + why);
}

void BridgeAgent::Refuse(Node& node, const std::string& request_name, const std::string& token,
                         const std::string& why) {
  Note(node, "request " + token + " refused: " + why);
  // The same code as for a door ended by a signal; the text tells the two apart.
  Answer(node, request_name, token, kAbortedCode, "refused: " + why);
}

bool BridgeAgent::DeviceInUse(const std::string& device, std::string* by) const {
  const std::string key = DeviceKey(device);
  for (const auto& other : nodes_) {
    if (other->run && DeviceKey(other->run->device) == key) {
      *by = other->dir->path();
      return true;
    }
  }
  return false;
}

void BridgeAgent::Launch(Node& node, const std::string& request_name, const std::string& token,
                         Clock::time_point now) {
  NodeDoor door;
  std::string why;
  if (!node.dir->Trusted(trust_, &why) || !ReadNodeDoor(*node.dir, trust_, &door, &why)) {
    Refuse(node, request_name, token, why);
    return;
  }
  std::string other;
  if (DeviceInUse(door.device, &other)) {
    Refuse(node, request_name, token, "the door of " + other + " runs on " + door.device + " now");
    return;
  }
  // On a return before the run is set up, the lease ends after the refusal
  // is written: the DOS side, run again, finds its answer.
  auto lease = std::make_unique<PortLease>([this, &node, token](const std::string& text) {
    Note(node, "request " + token + ": " + text);
  });
  if (!TakePort(node, token, door.device, *lease, &why)) {
    Refuse(node, request_name, token, why);
    return;
  }
  DoorProcess process;
  if (!doors_.Start(*node.dir, &process, &why)) {
    lease->Restore();
    Refuse(node, request_name, token, "ringhold did not start: " + why);
    return;
  }
  auto run = std::make_unique<DoorRun>();
  run->request_name = request_name;
  run->token = token;
  run->device = door.device;
  run->lease = std::move(lease);
  run->door = std::move(process);
  run->bound_seconds = kOverrunFactor * std::max(door.longest_run_seconds, kLeastBoundSeconds);
  run->overrun_at = now + std::chrono::seconds(run->bound_seconds);
  node.run = std::move(run);
  Note(node, "request " + token + ": ringhold started (pid " + Pid(node.run->door.pid) + ") on " +
                 door.device);
}

bool BridgeAgent::TakePort(Node& node, const std::string& token, const std::string& device,
                           PortLease& lease, std::string* why) {
  std::unique_ptr<PortLock> lock = hand_over_.LockPort(device, why);
  if (!lock) return false;
  lease.KeepLock(std::move(lock));
  const HolderSearch search = hand_over_.FindHolders(device);
  if (!search.error.empty()) {
    *why = search.error;
    return false;
  }
  if (OthersPseudoTerminal(device, search, trust_, why)) return false;
  if (search.holders.size() > 1) {
    *why = device + " is held open by " + HolderList(search.holders) +
           ": which of them is the emulator is not known, so none is stopped";
    return false;
  }
  if (search.holders.empty()) {
    Note(node, "request " + token + ": no process holds " + device + " open" + Unseen(search) +
                   "; nothing is stopped");
    return true;
  }
  const Holder& holder = search.holders.front();
  const std::string holder_text = holder.name + " (pid " + Pid(holder.pid) + ")";
  // Only the bridge's own user's emulator is stopped: never another
  // user's process, whatever rights the bridge may have been given.
  if (holder.uid != trust_.user) {
    *why = holder_text + ", which holds " + device + " open, belongs to uid " +
           std::to_string(holder.uid) + ", not to ringhold-bridge's user (uid " +
           std::to_string(trust_.user) + "): it is not stopped";
    return false;
  }
  // A traced process stopped by a signal runs again only when its tracer
  // lets it: the bridge could not resume it.
  if (holder.tracer != 0) {
    *why = holder_text + ", which holds " + device + " open, is traced by process " +
           Pid(holder.tracer) + ": it is not stopped";
    return false;
  }
  std::unique_ptr<StoppedHolder> stopped = hand_over_.Stop(holder, why);
  if (!stopped) {
    *why = holder_text + ", which holds " + device + " open, was not stopped: " + *why;
    return false;
  }
  Note(node, "request " + token + ": stopped " + holder_text + ", which holds " + device + " open");
  lease.KeepStopped(std::move(stopped), holder_text, holder.pid);
  std::unique_ptr<SavedPort> saved = hand_over_.SavePort(device, why);
  if (!saved) {
    *why = "the settings of the port cannot be read: " + *why;
    return false;
  }
  lease.KeepSettings(std::move(saved));
  return true;
}

void BridgeAgent::WriteLines(Node& node) {
  std::string& partial = node.run->partial;
  for (;;) {
    size_t end = partial.find('\n');
    size_t skip = 1;
    if (end == std::string::npos) {
      if (partial.size() < kLongestLine) return;
      end = kLongestLine;
      skip = 0;
    }
    std::string line = partial.substr(0, end);
    partial.erase(0, end + skip);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find_first_not_of(" \t\r") != std::string::npos) Note(node, "ringhold: " + line);
  }
}

void BridgeAgent::ReadOutput(Node& node, bool to_end) {
  DoorRun& run = *node.run;
  while (run.door.output.is_open()) {
    char chunk[4096];
    const ssize_t n = read(run.door.output.get(), chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n > 0) {
      run.partial.append(chunk, static_cast<size_t>(n));
      WriteLines(node);
      continue;
    }
    if (n == 0 || errno != EAGAIN) run.door.output.Reset();
    break;
  }
  if (to_end && run.partial.find_first_not_of(" \t\r") != std::string::npos)
    Note(node, "ringhold: " + run.partial);
  if (to_end) run.partial.clear();
}

void BridgeAgent::OnDoorOutput(size_t node) {
  if (nodes_[node]->run) ReadOutput(*nodes_[node], /*to_end=*/false);
}

bool BridgeAgent::OnDoorExited(pid_t pid, int status) {
  for (auto& node : nodes_) {
    if (node->run && node->run->door.pid == pid) {
      Finish(*node, status);
      return true;
    }
  }
  return false;
}

void BridgeAgent::Finish(Node& node, int status) {
  ReadOutput(node, /*to_end=*/true);
  DoorRun& run = *node.run;
  run.door.output.Reset();
  int code = kAbortedCode;
  std::string what;
  if (WIFEXITED(status)) {
    code = WEXITSTATUS(status);
    what = "ringhold ended with exit code " + std::to_string(code);
  } else {
    const int signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    what = "ringhold was ended by " + platform::SignalName(signal) + " (" + std::to_string(signal) +
           "): exit code " + std::to_string(code);
  }
  Note(node, "request " + run.token + ": " + what);
  run.lease->Restore();
  // The result is there before the DOS side runs again to look for it:
  // the lease ends (the holder resumed) with the run.
  Answer(node, run.request_name, run.token, code, what);
  node.run.reset();
}

void BridgeAgent::OnTime(Clock::time_point now) {
  for (auto& node : nodes_) {
    if (!node->run) continue;
    DoorRun& run = *node->run;
    if (!run.ending && now >= run.overrun_at) {
      Note(*node,
           "ringhold has run for more than " + std::to_string(run.bound_seconds) + " s: ending it");
      doors_.Signal(run.door.pid, SIGTERM);
      run.ending = true;
      run.kill_at = now + kEndGrace;
    } else if (run.ending && !run.killed && now >= run.kill_at) {
      Note(*node,
           "ringhold did not end within " + std::to_string(kEndGrace.count()) + " s: killing it");
      doors_.Signal(run.door.pid, SIGKILL);
      run.killed = true;
    }
  }
}

void BridgeAgent::BeginShutdown(Clock::time_point now) {
  shutting_down_ = true;
  for (auto& node : nodes_) {
    if (!node->run || node->run->ending) continue;
    DoorRun& run = *node->run;
    Note(*node, "ringhold-bridge is stopping: ending ringhold (pid " + Pid(run.door.pid) + ")");
    doors_.Signal(run.door.pid, SIGTERM);
    run.ending = true;
    run.kill_at = now + kEndGrace;
  }
}

bool BridgeAgent::Finished() const {
  bool serving = false;
  for (const auto& node : nodes_) {
    if (node->run) return false;
    serving = serving || !node->dropped;
  }
  return shutting_down_ || !serving;
}

// Returns 1 only when no node is served any longer; one remaining node makes it 0.
int BridgeAgent::ExitCode() const {
  for (const auto& node : nodes_) {
    if (!node->dropped) return 0;
  }
  return 1;
}

std::optional<Clock::time_point> BridgeAgent::NextDeadline() const {
  std::optional<Clock::time_point> next;
  for (const auto& node : nodes_) {
    if (!node->run) continue;
    const DoorRun& run = *node->run;
    std::optional<Clock::time_point> mine;
    if (!run.ending) {
      mine = run.overrun_at;
    } else if (!run.killed) {
      mine = run.kill_at;
    }
    if (mine && (!next || *mine < *next)) next = mine;
  }
  return next;
}

std::vector<std::pair<size_t, int>> BridgeAgent::DoorOutputs() const {
  std::vector<std::pair<size_t, int>> outputs;
  for (size_t i = 0; i < nodes_.size(); ++i) {
    const DoorRun* run = nodes_[i]->run.get();
    if (run != nullptr && run->door.output.is_open())
      outputs.emplace_back(i, run->door.output.get());
  }
  return outputs;
}

}  // namespace bridge
