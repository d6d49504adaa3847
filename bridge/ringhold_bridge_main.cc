// ringhold-bridge: runs the door ringhold for a DOS BBS host under an
// emulator (DOSBox, dosemu2) that holds the node's serial device. See
// ringhold-bridge(8).
#include <iostream>
#include <string>
#include <vector>

#include "bridge/bridge_loop.h"
#include "bridge/bridge_options.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  bridge::BridgeOptions options;
  std::string why;
  switch (bridge::ParseBridgeArguments(args, &options, &why)) {
    case bridge::BridgeCommand::kVersion:
      std::cout << "ringhold-bridge (Ringhold v0.50b)\n";
      return 0;
    case bridge::BridgeCommand::kHelp:
      std::cout << bridge::BridgeUsage();
      return 0;
    case bridge::BridgeCommand::kError:
      std::cerr << "ringhold-bridge: " << why << "\n" << bridge::BridgeUsage();
      return 2;
    case bridge::BridgeCommand::kRun:
      break;
  }
  return bridge::RunBridge(options, std::cout, std::cerr);
}
