/*
 * Walks the arguments once, left to right, and matches each against a table of options. ReadOption
 * does the work for one option: it finds the entry, stores the value through the entry's pointers
 * and moves the index to the last argument used, so the caller only has to step past it. Values
 * are stored as they are read, so those before a mistake or a --help stay written even though the
 * result is not kRun. Help and version are tested before the table and therefore win over an entry
 * with the same spelling.
 */
#include "platform/option_table.h"

#include <cstddef>
#include <utility>

#include "platform/visible_text.h"

namespace platform {
namespace {

bool IsHelp(const std::string& arg) {
  return arg == "-h" || arg == "--help";
}
bool IsVersion(const std::string& arg) {
  return arg == "-V" || arg == "--version";
}

const Option* FindOption(const std::vector<Option>& options, const std::string& arg) {
  for (const Option& option : options)
    for (const std::string& name : option.names)
      if (arg == name) return &option;
  return nullptr;
}

// The kJoined option whose "--NAME=" begins `arg`; `value` is what follows.
const Option* FindJoined(const std::vector<Option>& options, const std::string& arg,
                         std::string* value) {
  for (const Option& option : options) {
    if (option.value != OptionValue::kJoined) continue;
    for (const std::string& name : option.names) {
      // The "=" is part of the prefix, so --files=x does not match --file, and a short -f=x is
      // never taken as joined.
      if (!name.starts_with("--") || !arg.starts_with(name + "=")) continue;
      *value = arg.substr(name.size() + 1);
      return &option;
    }
  }
  return nullptr;
}

void TakeValue(const Option& option, const std::string& value) {
  if (option.into != nullptr) *option.into = value;
  if (option.each != nullptr) option.each->push_back(value);
  if (option.seen != nullptr) *option.seen = true;
}

enum class Read { kNoOption, kTaken, kFailed };

// The option at args[*at], its value and its followers, taken; *at is left
// on the last argument they used. kFailed leaves the mistake in `error`.
Read ReadOption(const std::vector<Option>& options, const std::vector<std::string>& args,
                size_t* at, std::string* error) {
  const std::string& arg = args[*at];
  const Option* option = FindOption(options, arg);
  // Exact spellings go first; only then is the argument tried as --NAME=value, whose value skips
  // `accepts`.
  if (option == nullptr) {
    std::string value;
    option = FindJoined(options, arg, &value);
    if (option == nullptr) return Read::kNoOption;
    TakeValue(*option, value);
  } else if (option->value == OptionValue::kNone) {
    TakeValue(*option, "");
  } else {
    // Both a missing and a refused value fail here, before anything is stored for this option.
    if (*at + 1 >= args.size() || (option->accepts != nullptr && !option->accepts(args[*at + 1]))) {
      *error = arg + " " + option->needs;
      return Read::kFailed;
    }
    TakeValue(*option, args[++*at]);
  }
  // Followers are looked up only in this option's own list. With --modem as the one follower of
  // --check, the arguments --check --modem --modem use up two and leave the third to the caller.
  if (*at + 1 < args.size() && FindOption(option->then, args[*at + 1]) != nullptr) {
    ++*at;
    return ReadOption(option->then, args, at, error);
  }
  return Read::kTaken;
}

ParsedOptions Parsed(ParsedOptions::Kind kind, std::string error = "") {
  ParsedOptions parsed;
  parsed.kind = kind;
  parsed.error = std::move(error);
  return parsed;
}

}  // namespace

ParsedOptions ParseOptions(const OptionTable& table, const std::vector<std::string>& args) {
  ParsedOptions parsed;
  std::string error;
  if (table.place == OptionPlace::kFirstOnly) {
    if (args.empty()) return parsed;
    if (IsHelp(args[0])) return Parsed(ParsedOptions::kHelp);
    if (IsVersion(args[0])) return Parsed(ParsedOptions::kVersion);
    size_t at = 0;
    switch (ReadOption(table.options, args, &at, &error)) {
      case Read::kFailed:
        return Parsed(ParsedOptions::kError, error);
      case Read::kTaken:
        // `at` is on the last argument used, so the operands start one further; when nothing was
        // taken they start at 0.
        ++at;
        break;
      case Read::kNoOption:
        break;
    }
    parsed.operands.assign(args.begin() + static_cast<std::ptrdiff_t>(at), args.end());
    return parsed;
  }
  for (size_t at = 0; at < args.size(); ++at) {
    const std::string& arg = args[at];
    if (IsHelp(arg)) return Parsed(ParsedOptions::kHelp);
    if (IsVersion(arg)) return Parsed(ParsedOptions::kVersion);
    switch (ReadOption(table.options, args, &at, &error)) {
      case Read::kFailed:
        return Parsed(ParsedOptions::kError, error);
      case Read::kTaken:
        continue;
      case Read::kNoOption:
        break;
    }
    // A lone "-" has size 1 and falls through to the operands.
    if (arg.size() > 1 && arg[0] == '-')
      return Parsed(ParsedOptions::kError,
                    "unknown option " + (table.quote_unknown ? QuotedText(arg) : arg));
    parsed.operands.push_back(arg);
  }
  return parsed;
}

bool NotEmpty(const std::string& value) {
  return !value.empty();
}

}  // namespace platform
