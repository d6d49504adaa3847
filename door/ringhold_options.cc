/*
 * Turns the command line into one RingholdCommand and carries out those that are not a door run.
 * The platform's option table does the matching; two switches and the kind of result then choose
 * the command. Checks are handed to CheckConfig, whose result becomes the exit code, while version
 * and help only write to the given stream.
 */
#include "door/ringhold_options.h"

#include "platform/option_table.h"
#include "platform/program_version.h"

namespace door {

namespace {

// The help test compares the first line and the start of the second, so a change there needs the
// test changed too.
constexpr char kUsage[] =
    "Usage: ringhold [ARG...]   run the callback verifier as a BBS door\n"
    "       ringhold --check    report what the door makes of this node's set-up\n"
    "       ringhold --check --modem\n"
    "                           the same, then ask the modem on the door's port\n"
    "       ringhold --version  show the version\n"
    "       ringhold --help     show this text\n"
    "\n"
    "The door ignores any argument a BBS passes it (a node number, a port, a\n"
    "drop file). It works in the current directory: it reads rv.cfg and the\n"
    "caller's drop file, exitinfo.bbs or DOOR.SYS (as DROPFILE says), there, and\n"
    "its exit code tells the BBS the outcome:\n"
    "  0 validated, 1 aborted, 2 not validated or no connection,\n"
    "  4 number already registered, 5 caller aborted,\n"
    "  7 long-distance callback refused, 8 inactivity, 9 carrier lost.\n"
    "--check exits 0 when the door would run and do its job, 1 otherwise.\n"
    "See ringhold(1) and rv.cfg(5).\n";

}  // namespace

RingholdCommand ParseRingholdArguments(const std::vector<std::string>& args) {
  // The table points at these two, and both stay false when no option matches, which gives kDoor.
  bool check = false, modem = false;
  const platform::OptionTable table = {
      .options = {{.names = {"--check"},
                   .seen = &check,
                   .then = {{.names = {"--modem"}, .seen = &modem}}}},
      .place = platform::OptionPlace::kFirstOnly};
  // Help and version come back as a kind of their own, as the table does not list them.
  switch (platform::ParseOptions(table, args).kind) {
    case platform::ParsedOptions::kHelp:
      return RingholdCommand::kHelp;
    case platform::ParsedOptions::kVersion:
      return RingholdCommand::kVersion;
    case platform::ParsedOptions::kRun:
    case platform::ParsedOptions::kError:  // a table of switches at the start has none
      break;
  }
  // Must come before the test of check, which is also true here: "--check --modem" sets both.
  if (modem) return RingholdCommand::kCheckModem;
  return check ? RingholdCommand::kCheck : RingholdCommand::kDoor;
}

int RunRingholdCommand(RingholdCommand command, std::ostream& out, DeviceProbe& probe) {
  switch (command) {
    case RingholdCommand::kCheck:
      return CheckConfig(out, probe);
    case RingholdCommand::kCheckModem:
      return CheckConfig(out, probe, /*ask_modem=*/true);
    case RingholdCommand::kVersion:
      out << platform::kProgramVersion << "\n";
      return 0;
    case RingholdCommand::kHelp:
      out << kUsage;
      return 0;
    // The program's main runs the door itself and does not pass kDoor; here it would write nothing
    // and return 0.
    case RingholdCommand::kDoor:
      break;
  }
  return 0;
}

}  // namespace door
