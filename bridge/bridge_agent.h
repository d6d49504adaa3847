// The bridge's decisions, apart from the system's events: for each node
// directory it takes the requests the DOS side writes, hands the port from
// its holder to the door and back, and answers every request with a result.
// The event loop (bridge_loop.h) feeds it what happens; the two seams carry
// out what it decides.
//
// A request is taken in this order: read and remove the request; read the
// node's rv.cfg; find the process that holds the device (it must be the
// bridge's own user's, and not traced); stop it; keep the
// port's settings; start the door. When the door has ended: put the port's
// settings back, write the result, resume the holder. The lock, the stopped
// holder and the settings are one PortLease (port_lease.h): every step that
// fails ends it, after the refusal is written (the holder always runs on),
// and the request is answered with exit code 1, the door's "aborted", and
// the reason.
#ifndef BRIDGE_BRIDGE_AGENT_H_
#define BRIDGE_BRIDGE_AGENT_H_

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "bridge/door_launcher.h"
#include "bridge/node_directory.h"
#include "bridge/port_hand_over.h"
#include "bridge/port_lease.h"

namespace bridge {

using Clock = std::chrono::steady_clock;

// The exit code of every request the bridge answers without a door run, and
// of a door that did not end by itself: ringhold's "aborted".
inline constexpr int kAbortedCode = 1;
// How long a door told to end (SIGTERM) has before it is killed.
inline constexpr std::chrono::seconds kEndGrace{10};
// A door that runs this many times its longest run is ended.
inline constexpr int kOverrunFactor = 2;

class BridgeAgent {
 public:
  // `dirs`: the node directories, opened. `trust`: who may own and write
  // them, and whose processes may be stopped (trust.user's alone).
  // `journal` gets one line per event, each beginning with the node's
  // directory.
  BridgeAgent(std::vector<std::unique_ptr<NodeDirectory>> dirs, const NodeTrust& trust,
              PortHandOver& hand_over, DoorLauncher& doors, std::ostream& journal);
  ~BridgeAgent();
  BridgeAgent(const BridgeAgent&) = delete;
  BridgeAgent& operator=(const BridgeAgent&) = delete;

  size_t node_count() const { return nodes_.size(); }
  const std::string& node_dir(size_t node) const;

  // Answers the requests that are already there (they were made before the
  // bridge ran, for a caller who may be gone, so they are refused), then
  // tells the journal of each node.
  void Start(Clock::time_point now);
  // A file named `name` was written (or moved) into the node's directory.
  void OnFileWritten(size_t node, const std::string& name, Clock::time_point now);
  // Every request now in the node's directory, as after OnFileWritten (used
  // when the system lost track of events).
  void OnRescan(size_t node, Clock::time_point now);
  // The door with this process id has ended with the wait(2) `status`.
  // False when no node's door has that id.
  bool OnDoorExited(pid_t pid, int status);
  // The node's door output is readable (or closed).
  void OnDoorOutput(size_t node);
  // The node's directory was moved or deleted (or can no longer be
  // watched: `lost`): unless its name still leads to it, the node is no
  // longer served. A door that runs there ends as usual.
  void OnDirectoryMoved(size_t node, bool lost);
  // Whether the node is still served.
  bool Serving(size_t node) const;
  // Bounds: a door that overran its bound is told to end, one that did not
  // end within kEndGrace is killed.
  void OnTime(Clock::time_point now);
  // Told to stop: every running door is told to end (SIGTERM); requests
  // from now on are refused. Finished() becomes true when no door runs.
  void BeginShutdown(Clock::time_point now);
  // True when no door runs and the bridge is stopping or serves no node.
  bool Finished() const;
  // The program's exit code once Finished(): 1 when no node was left, else 0.
  int ExitCode() const;

  // When OnTime must be called next, if ever.
  std::optional<Clock::time_point> NextDeadline() const;
  // The nodes whose door output is open, with its descriptor.
  std::vector<std::pair<size_t, int>> DoorOutputs() const;

 private:
  struct Node;
  struct DoorRun;

  void Note(const Node& node, const std::string& text);
  // Stops serving a node whose name no longer leads to its directory; true
  // when it was dropped (now or before).
  bool DropIfMoved(Node& node, bool lost);
  void TakeRequest(Node& node, const std::string& name, Clock::time_point now, bool stale);
  void Refuse(Node& node, const std::string& request_name, const std::string& token,
              const std::string& why);
  void Answer(Node& node, const std::string& request_name, const std::string& token, int code,
              const std::string& what);
  void Launch(Node& node, const std::string& request_name, const std::string& token,
              Clock::time_point now);
  // Takes the device's lock into `lease`, stops the device's holder (when
  // one holds it) and keeps the port's settings. False, with `why`, when
  // that cannot be done; what it took is let go when the lease ends, after
  // the refusal is written.
  bool TakePort(Node& node, const std::string& token, const std::string& device, PortLease& lease,
                std::string* why);
  void ReadOutput(Node& node, bool to_end);
  void WriteLines(Node& node);
  void Finish(Node& node, int status);
  bool DeviceInUse(const std::string& device, std::string* by) const;

  std::vector<std::unique_ptr<Node>> nodes_;
  PortHandOver& hand_over_;
  DoorLauncher& doors_;
  std::ostream& journal_;
  NodeTrust trust_;
  bool shutting_down_ = false;
};

}  // namespace bridge

#endif  // BRIDGE_BRIDGE_AGENT_H_
