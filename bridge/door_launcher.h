// Starts the door, ringhold, in a node's directory. SystemDoorLauncher runs
// the real program; tests use a double.
#ifndef BRIDGE_DOOR_LAUNCHER_H_
#define BRIDGE_DOOR_LAUNCHER_H_

#include <sys/types.h>

#include <string>

#include "bridge/node_directory.h"
#include "platform/unique_fd.h"

namespace bridge {

struct DoorProcess {
  pid_t pid = -1;
  // The read end of the door's standard output and error (its local
  // screen and its messages), non-blocking; closed once read to its end.
  platform::UniqueFd output;
};

class DoorLauncher {
 public:
  virtual ~DoorLauncher() = default;
  // Starts the door in `dir`. False, with `why`, when it could not start.
  virtual bool Start(const NodeDirectory& dir, DoorProcess* door, std::string* why) = 0;
  // Sends `signal` to a door that Start started.
  virtual void Signal(pid_t pid, int signal) = 0;
};

// Runs `program` with no arguments in the node's directory (the one opened,
// by its descriptor, whatever its name leads to now), standard input
// from /dev/null and standard output and error into one pipe, in a process
// group of its own (a Ctrl-C meant for the bridge reaches the door only
// through the bridge, in order), with every signal at its default and none
// blocked. Its exit is reported by SIGCHLD to the caller.
class SystemDoorLauncher : public DoorLauncher {
 public:
  explicit SystemDoorLauncher(std::string program) : program_(std::move(program)) {}
  bool Start(const NodeDirectory& dir, DoorProcess* door, std::string* why) override;
  void Signal(pid_t pid, int signal) override;

 private:
  std::string program_;
};

}  // namespace bridge

#endif  // BRIDGE_DOOR_LAUNCHER_H_
