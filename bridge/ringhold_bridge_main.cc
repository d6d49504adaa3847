// ringhold-bridge: runs the door ringhold for a DOS BBS host under an
// emulator (DOSBox, dosemu2) that holds the node's serial device. See
// ringhold-bridge(8).
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "bridge/bridge_loop.h"
#include "bridge/bridge_options.h"
#include "bridge/node_directory.h"
#include "platform/program_version.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  bridge::BridgeOptions options;
  std::string why;
  const bridge::BridgeCommand command = bridge::ParseBridgeArguments(args, &options, &why);
  switch (command) {
    case bridge::BridgeCommand::kVersion:
      std::cout << "ringhold-bridge (" << platform::kProgramVersion << ")\n";
      return 0;
    case bridge::BridgeCommand::kHelp:
      std::cout << bridge::BridgeUsage();
      return 0;
    default:
      break;
  }
  // Whoever may write a node's rv.cfg chooses what the door reads and
  // writes, and which process is stopped: as root, that is everything.
  if (getuid() == 0 || geteuid() == 0) {
    std::cerr << "ringhold-bridge: will not run as root; run it as the BBS's user (see SECURITY "
                 "in ringhold-bridge(8))"
              << std::endl;
    // Nothing was opened or started. A process whose real and effective
    // users differ cannot be traced, so exit handlers that look at the
    // process (LeakSanitizer's) would fail it: none is run.
    std::_Exit(2);
  }
  if (command == bridge::BridgeCommand::kError) {
    std::cerr << "ringhold-bridge: " << why << "\n" << bridge::BridgeUsage();
    return 2;
  }
  const bridge::NodeTrust trust =
      options.group.empty() ? bridge::NodeTrust(getuid())
                            : bridge::NodeTrust(getuid(), options.group_id, options.group);
  return bridge::RunBridge(options, trust, std::cout, std::cerr);
}
