/*
 * Maps the command line to one command and carries out all of them but the door run, which is left
 * to the caller. ParseRingholdArguments only classifies and prints nothing, so RunRingholdCommand
 * takes the same arguments again to quote them in its message. Text that was asked for goes to
 * `out`, the complaint about bad arguments to `errors`.
 */
#include "tools/ringhold_options.h"

#include "tools/visible_text.h"
#include "verifier/run_state.h"

namespace tools {

namespace {

using verifier::RunOutcome;

constexpr char kUsage[] =
    "Usage: ringhold            run the callback verifier as a BBS door\n"
    "       ringhold --check    report what the door makes of this node's set-up\n"
    "       ringhold --version  show the version\n"
    "       ringhold --help     show this text\n"
    "\n"
    "The door works in the current directory: it reads rv.cfg and exitinfo.bbs\n"
    "there, and its exit code tells the BBS the outcome:\n"
    "  0 validated, 1 aborted, 2 not validated or no connection,\n"
    "  4 number already registered, 5 caller aborted,\n"
    "  7 long-distance callback refused, 8 inactivity, 9 carrier lost.\n"
    "--check exits 0 when the door would run and do its job, 1 otherwise.\n"
    "See ringhold(1) and rv.cfg(5).\n";

}  // namespace

RingholdCommand ParseRingholdArguments(const std::vector<std::string>& args) {
  if (args.empty()) return RingholdCommand::kDoor;
  // Options do not combine: `--check --version` is refused whole instead of acting on the first.
  if (args.size() > 1) return RingholdCommand::kBadArguments;
  const std::string& arg = args[0];
  if (arg == "--check") return RingholdCommand::kCheck;
  if (arg == "--version" || arg == "-V") return RingholdCommand::kVersion;
  if (arg == "--help" || arg == "-h") return RingholdCommand::kHelp;
  return RingholdCommand::kBadArguments;
}

int RunRingholdCommand(RingholdCommand command, const std::vector<std::string>& args,
                       std::ostream& out, std::ostream& errors, DeviceProbe& probe) {
  switch (command) {
    case RingholdCommand::kCheck:
      return CheckConfig(out, probe);
    case RingholdCommand::kVersion:
      out << verifier::kProgramVersion << "\n";
      return 0;
    case RingholdCommand::kHelp:
      out << kUsage;
      return 0;
    // Both leave the switch for the message below. Naming them in place of a default lets a
    // compiler warn when a new command has no case.
    case RingholdCommand::kDoor:
    case RingholdCommand::kBadArguments:
      break;
  }
  std::string given;
  // The blank goes in only once there is text before it: {"--check", "now"} is quoted as "--check
  // now".
  for (const std::string& arg : args) given += (given.empty() ? "" : " ") + arg;
  errors << "ringhold: unknown arguments " << QuotedText(given) << "; the door takes none\n\n"
         << kUsage;
  return static_cast<int>(RunOutcome::Aborted);
}

}  // namespace tools
