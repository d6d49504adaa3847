// bitlatch: sets or clears one user flag in the host's users.bbs, for one
// user by name, every user, the caller on line or the last caller.
#include <csignal>
#include <string>
#include <vector>

#include "flagsetter/code_places.h"
#include "flagsetter/flag_change.h"
#include "flagsetter/flag_procedures.h"
#include "flagsetter/interrupt.h"
#include "flagsetter/io_error.h"

namespace flagsetter {
namespace {

constexpr const char* kUsageText[] = {
    "",
    "Error in command line parameters.",
    "",
    "Usage: BITLATCH <flag> <onoroff> <username>",
    "  <flag> :  Two characters.  The first is the flag letter, the second",
    "         :  is the flag number.  Example: A5 is the fifth flag in the A flags.",
    "  <onoroff>  : Must be either 'ON' or 'OFF'.  Upper and Lowercase are OK.",
    "  <username> : The Name of the user whose flags you are changing.",
    "               Dont use spaces in the name.  Use the _underline_ instead.",
    "               Example: Joe_User sets Joe User's flag.",
    "               Special Names:",
    "                   EXIT  Will search exitinfo.bbs for the user's name",
    "                   AFTER Will search sysinfo.bbs for the users's name",
    "                   ALL   Will change ALL your user's flags.",
    "     Note: Upper and lowercase are treated alike",
};

[[noreturn]] void ShowUsage() {
  for (const char* line : kUsageText) PrintLine(line, place::kUsageLine);
  EndProgram(0);
}

int Run(int argc, const char* const* argv) {
  PrintLine("Bitlatch v1.0 - user flag setter for users.bbs", place::kBannerLine);
  const std::vector<std::string> words = CommandWords(argc, argv);
  // Nothing is opened before every check has passed.
  if (!CommandLineIsValid(words)) ShowUsage();
  FlagRun run;
  run.flagChange = MakeFlagChange(words);
  switch (ChooseTarget(words[2])) {
    case Target::kExit:
      ChangeExitInfo(run);
      ChangeUserByNumber(run);
      break;
    case Target::kAfter:
      LoadCallerName(run);
      ChangeUserByName(run);
      break;
    case Target::kAll:
      ChangeAllUsers(run);
      break;
    case Target::kUserName:
      run.targetName = TargetNameFromWord(words[2]);
      ChangeUserByName(run);
      break;
  }
  FinishRun();
}

}  // namespace
}  // namespace flagsetter

namespace {

// Ctrl-C ends the program with 255 from its very start: the handlers go in
// before anything else of the program runs, the constructors of its
// libraries included (the dynamic loader runs .preinit_array first).
void InstallEarly(int, char**, char**) {
  flagsetter::InstallInterruptHandler();
}
__attribute__((section(".preinit_array"), used)) void (*const install_early)(int, char**,
                                                                             char**) = InstallEarly;

}  // namespace

int main(int argc, char** argv) {
  // A file size limit (ulimit -f) makes a write fail (reported as error 101)
  // instead of killing the program in the middle of a write.
  std::signal(SIGXFSZ, SIG_IGN);
  return flagsetter::Run(argc, argv);
}
