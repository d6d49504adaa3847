// ringhold's command line. The door takes no arguments, but hosts commonly
// start a door with some (a node number, a port, a drop-file path): those
// are ignored and the program is the door. Only a sysop option, written
// exactly as the first argument, does something else.
#ifndef DOOR_RINGHOLD_OPTIONS_H_
#define DOOR_RINGHOLD_OPTIONS_H_

#include <ostream>
#include <string>
#include <vector>

#include "door/check/check_config.h"

namespace door {

enum class RingholdCommand { kDoor, kCheck, kCheckModem, kVersion, kHelp };

// `args` are the arguments after the program name. --modem counts only as
// the argument right after --check: it talks to the modem, so never by
// itself (alone it is one more door argument).
RingholdCommand ParseRingholdArguments(const std::vector<std::string>& args);

// Carries out every command but kDoor and returns the exit code: --check's
// verdict, 0 for --version and --help.
int RunRingholdCommand(RingholdCommand command, std::ostream& out, DeviceProbe& probe);

}  // namespace door

#endif  // DOOR_RINGHOLD_OPTIONS_H_
