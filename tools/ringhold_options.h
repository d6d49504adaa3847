// ringhold's command line. With no argument the program is the door, as
// the BBS runs it; the options serve the sysop.
#ifndef TOOLS_RINGHOLD_OPTIONS_H_
#define TOOLS_RINGHOLD_OPTIONS_H_

#include <ostream>
#include <string>
#include <vector>

#include "tools/check_config.h"

namespace tools {

enum class RingholdCommand { kDoor, kCheck, kVersion, kHelp, kBadArguments };

// `args` are the arguments after the program name.
RingholdCommand ParseRingholdArguments(const std::vector<std::string>& args);

// Carries out every command but kDoor and returns the exit code: --check's
// verdict, 0 for --version and --help, 1 for bad arguments (the door's
// "aborted", so that a BBS that starts the door with arguments it does not
// take sees a run that did nothing).
int RunRingholdCommand(RingholdCommand command, const std::vector<std::string>& args,
                       std::ostream& out, std::ostream& errors, DeviceProbe& probe);

}  // namespace tools

#endif  // TOOLS_RINGHOLD_OPTIONS_H_
