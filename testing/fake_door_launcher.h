// Test double of the bridge's door launcher.
#ifndef TESTING_FAKE_DOOR_LAUNCHER_H_
#define TESTING_FAKE_DOOR_LAUNCHER_H_

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "bridge/door_launcher.h"
#include "bridge/node_directory.h"
#include "platform/unique_fd.h"
#include "testing/call_log.h"

namespace fakes {

// Starts no process: each door gets the next made-up id, and its output is
// a pipe the test writes into.
class FakeLauncher : public bridge::DoorLauncher {
 public:
  explicit FakeLauncher(Calls& calls) : calls_(calls) {}
  bool Start(const bridge::NodeDirectory& dir, bridge::DoorProcess* door,
             std::string* why) override {
    calls_.push_back("start " + dir.path());
    if (!start_error.empty()) {
      *why = start_error;
      return false;
    }
    int ends[2];
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) std::abort();
    writer_ends_.emplace_back(ends[1]);
    writers.push_back(ends[1]);
    door->pid = next_pid++;
    door->output = platform::UniqueFd(ends[0]);
    return true;
  }
  void Signal(pid_t pid, int signal) override {
    calls_.push_back("signal " + std::to_string(pid) + " " + std::to_string(signal));
  }

  std::string start_error;
  pid_t next_pid = 500;
  // The write end of each door's output, in the order the doors started.
  std::vector<int> writers;

 private:
  Calls& calls_;
  std::vector<platform::UniqueFd> writer_ends_;  // closed when the fake ends
};

}  // namespace fakes

#endif  // TESTING_FAKE_DOOR_LAUNCHER_H_
