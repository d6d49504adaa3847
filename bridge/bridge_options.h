// ringhold-bridge's command line and its configuration file.
//
//   ringhold-bridge [--ringhold PROGRAM] [--config FILE] [--group NAME] [NODE-DIR...]
//   ringhold-bridge --version | --help
//
// The configuration file names one node directory a line; blank lines and
// lines whose first non-blank character is "#" are ignored, and blanks
// around a name are dropped. Names there must be absolute. Node directories
// on the command line are taken from the current directory.
#ifndef BRIDGE_BRIDGE_OPTIONS_H_
#define BRIDGE_BRIDGE_OPTIONS_H_

#include <sys/types.h>

#include <string>
#include <vector>

namespace bridge {

enum class BridgeCommand { kRun, kVersion, kHelp, kError };

struct BridgeOptions {
  // Absolute, without symbolic links, each once.
  std::vector<std::string> dirs;
  // The door, as a path that holds in the node's directory; by default
  // "ringhold" beside this program.
  std::string ringhold;
  // --group: the group whose members may write node directories and
  // their rv.cfg too; empty when none is.
  std::string group;
  gid_t group_id = 0;
};

// Reads the arguments (without the program name). kError leaves the reason
// in `why`.
BridgeCommand ParseBridgeArguments(const std::vector<std::string>& args, BridgeOptions* options,
                                   std::string* why);

// The node directories of a configuration file's text, as written.
bool ReadBridgeConfig(const std::string& text, const std::string& file_name,
                      std::vector<std::string>* dirs, std::string* why);

std::string BridgeUsage();

}  // namespace bridge

#endif  // BRIDGE_BRIDGE_OPTIONS_H_
