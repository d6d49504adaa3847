/*
 * Pins down which arguments select a sysop command and which leave the program a door, then what
 * version and help write and return. The parser is tested from a table of argument lists, the
 * runner with a fake probe and string streams.
 */
#include "door/ringhold_options.h"

#include <sstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "testing/fake_device_probe.h"

namespace door {
namespace {

// The door takes an option only as its first argument and --modem only
// right after --check; every other argument is the host's, and ignored.
TEST(RingholdOptionsTest, OnlyTheFirstArgumentIsTheSysops) {
  // "--check=yes" and "--CHECK" are door runs because an option must match exactly, and "--check
  // --help" stays a check because help counts only in first place.
  struct Case {
    std::vector<std::string> args;
    RingholdCommand command;
  } cases[] = {
      {{}, RingholdCommand::kDoor},
      {{"--check"}, RingholdCommand::kCheck},
      {{"--check", "--modem"}, RingholdCommand::kCheckModem},
      {{"--check", "--modem", "1"}, RingholdCommand::kCheckModem},
      {{"--check", "1", "--modem"}, RingholdCommand::kCheck},
      {{"--check", "--help"}, RingholdCommand::kCheck},
      {{"--modem"}, RingholdCommand::kDoor},
      {{"--modem", "--check"}, RingholdCommand::kDoor},
      {{"1", "--check"}, RingholdCommand::kDoor},
      {{"-N", "1", "--version"}, RingholdCommand::kDoor},
      {{"--bogus"}, RingholdCommand::kDoor},
      {{"--check=yes"}, RingholdCommand::kDoor},
      {{"--CHECK"}, RingholdCommand::kDoor},
      {{"--version"}, RingholdCommand::kVersion},
      {{"-V", "--check"}, RingholdCommand::kVersion},
      {{"--help"}, RingholdCommand::kHelp},
      {{"-h", "x"}, RingholdCommand::kHelp},
  };
  for (const Case& c : cases) {
    // Brackets keep the argument boundaries visible in a failure: "--check", "1" is traced as
    // [--check][1].
    std::string shown;
    for (const std::string& arg : c.args) shown += "[" + arg + "]";
    SCOPED_TRACE(shown);
    EXPECT_EQ(ParseRingholdArguments(c.args), c.command);
  }
}

TEST(RingholdOptionsTest, VersionAndHelpExitZeroWithoutTheProbe) {
  fakes::FakeProbe probe;
  std::ostringstream version, help;
  EXPECT_EQ(RunRingholdCommand(RingholdCommand::kVersion, version, probe), 0);
  EXPECT_EQ(version.str(), "Ringhold v0.50b\n");
  EXPECT_EQ(RunRingholdCommand(RingholdCommand::kHelp, help, probe), 0);
  // Searching backwards from position 0 can match only at the very start, so this tests a prefix
  // and leaves the rest of the text free to change.
  EXPECT_EQ(help.str().rfind("Usage: ringhold [ARG...]   run the callback verifier as a BBS door\n"
                             "       ringhold --check    ",
                             0),
            0u)
      << help.str();
  // Looked at after both commands, so a question from either one would show.
  EXPECT_TRUE(probe.asked.empty());
}

}  // namespace
}  // namespace door
