// A program's command line, read by a table of its options: the one reader
// for the sysop programs' command lines (ringhold, ringhold-dir,
// ringhold-log, ringhold-bridge), each of which gives its own table and says
// what an operand is. -h/--help and -V/--version are every table's; what
// they show, and the message around an error, stay each program's.
//
// Each argument is read once, in order: an option's value is the argument
// after it, whatever that holds ("--file --help" names the file "--help"),
// and the first mistake ends the reading, even before a later --help.
#ifndef PLATFORM_OPTION_TABLE_H_
#define PLATFORM_OPTION_TABLE_H_

#include <string>
#include <vector>

namespace platform {

// What follows an option.
enum class OptionValue {
  kNone,    // nothing: a switch
  kNext,    // the next argument
  kJoined,  // the next argument, or written on after "=" (--file=NAME)
};

struct Option {
  // Its spellings, each matched whole: {"-f", "--file"}. kJoined's
  // "SPELLING=" is taken for the spellings that begin with "--".
  std::vector<std::string> names = {};
  OptionValue value = OptionValue::kNone;
  // Where it goes (each may be null): the last value given, every value in
  // order, and whether the option was given at all.
  std::string* into = nullptr;
  std::vector<std::string>* each = nullptr;
  bool* seen = nullptr;
  // Whether the next argument will do as the value (null: any will). A
  // missing or refused one is the error "SPELLING " + needs; a value written
  // on after "=" is taken as written.
  bool (*accepts)(const std::string& value) = nullptr;
  const char* needs = "needs a value";
  // Switches that count only as the very argument after this one (the
  // door's --modem after --check), each with its own followers.
  std::vector<Option> then = {};
};

// Where options may stand.
enum class OptionPlace {
  // Among the operands, in any order. An argument that begins with "-" and
  // is no option is the error "unknown option ARG"; "-" alone is an
  // operand.
  kAnywhere,
  // Only the first argument (with the followers its `then` names); every
  // other argument, and a first one that is no option, is an operand, an
  // unknown option too.
  kFirstOnly,
};

struct OptionTable {
  std::vector<Option> options = {};
  OptionPlace place = OptionPlace::kAnywhere;
  // How an unknown option is shown in its error: as QuotedText, or as
  // written.
  bool quote_unknown = true;
};

struct ParsedOptions {
  enum Kind { kRun, kHelp, kVersion, kError } kind = kRun;
  // kRun: the arguments that are no option and no option's value, in order.
  std::vector<std::string> operands;
  // kError: what is wrong, without the program's name.
  std::string error;
};

// Reads `args` (without the program's name) by `table`, filling what its
// options point to as it goes. -h/--help and -V/--version end the reading
// where they stand (at kFirstOnly, only as the first argument).
ParsedOptions ParseOptions(const OptionTable& table, const std::vector<std::string>& args);

// An Option::accepts for a value that must not be empty.
bool NotEmpty(const std::string& value);

}  // namespace platform

#endif  // PLATFORM_OPTION_TABLE_H_
