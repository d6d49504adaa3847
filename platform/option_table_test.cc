/*
 * Runs ParseOptions over rows of arguments and compares the kind of result, the operands, the
 * error text and what the options stored. Two tables are used: one with options anywhere among the
 * operands, and one that takes an option only in first place. Each row gets a new Given, the table
 * is built with pointers into it, and ParseOptions fills it through them. Given::Line then folds
 * the stored values into one string that a row can state in a few words.
 */
#include "platform/option_table.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace platform {
namespace {

using Args = std::vector<std::string>;

// Refuses "-h" and "abc" but takes "555-0100", which gives the --phone rows both outcomes.
bool HasDigit(const std::string& value) {
  return value.find_first_of("0123456789") != std::string::npos;
}

// What a table's options were given, in a line: "file=a since= keep
// config=a,b", the ones not given left out.
struct Given {
  // Strings start empty and flags false, so whatever Line() shows was stored by the parse.
  std::string file, phone, since;
  std::vector<std::string> configs;
  bool keep = false, have_phone = false, have_since = false, check = false, modem = false;

  std::string Line() const {
    std::string line;
    auto add = [&](const std::string& word) { line += (line.empty() ? "" : " ") + word; };
    // --file has no flag, so an empty value given as --file= is left out here; phone and since
    // have one, so an empty --since= still shows as "since=".
    if (!file.empty()) add("file=" + file);
    if (have_phone) add("phone=" + phone);
    if (have_since) add("since=" + since);
    if (keep) add("keep");
    std::string joined;
    for (const std::string& config : configs) joined += (joined.empty() ? "" : ",") + config;
    // Tests the list and not the joined text, so a single empty value would still show as
    // "config=".
    if (!configs.empty()) add("config=" + joined);
    if (check) add("check");
    if (modem) add("modem");
    return line;
  }
};

// A table as the sysop tools have them: options anywhere among the
// operands.
OptionTable ToolTable(Given* given, bool quote_unknown = true) {
  // The entries point into `given`, which must outlive every parse with this table.
  return {
      .options = {{.names = {"-f", "--file"},
                   .value = OptionValue::kJoined,
                   .into = &given->file,
                   .accepts = NotEmpty,
                   .needs = "needs a file name"},
                  {.names = {"--keep"}, .seen = &given->keep},
                  {.names = {"--phone"},
                   .value = OptionValue::kNext,
                   .into = &given->phone,
                   .seen = &given->have_phone,
                   .accepts = HasDigit,
                   .needs = "needs a number"},
                  {.names = {"--since"},
                   .value = OptionValue::kJoined,
                   .into = &given->since,
                   .seen = &given->have_since},
                  {.names = {"--config"}, .value = OptionValue::kNext, .each = &given->configs}},
      .quote_unknown = quote_unknown};
}

// The door's table: an option only as the first argument, --modem only
// right after --check.
OptionTable DoorTable(Given* given) {
  // --modem is listed under --check and not in the outer list, so by itself it is an ordinary
  // operand.
  return {.options = {{.names = {"--check"},
                       .seen = &given->check,
                       .then = {{.names = {"--modem"}, .seen = &given->modem}}}},
          .place = OptionPlace::kFirstOnly};
}

struct Case {
  Args args;
  ParsedOptions::Kind kind;
  std::string given;  // Given::Line()
  Args operands;
  std::string error;
};

// The table comes as a function and not as a finished object, because its pointers must lead to
// the Given of the current row.
void ExpectCases(OptionTable (*table)(Given*), const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& arg : c.args) shown += "[" + arg + "]";
    // Names the row's arguments in the message of a failed check; the brackets keep empty
    // arguments visible.
    SCOPED_TRACE(shown);
    Given given;
    const ParsedOptions parsed = ParseOptions(table(&given), c.args);
    EXPECT_EQ(parsed.kind, c.kind);
    EXPECT_EQ(parsed.error, c.error);
    // Options read before a help, a version or a mistake may already have been stored, so for
    // those rows the given values are not compared.
    if (c.kind == ParsedOptions::kRun) {
      EXPECT_EQ(given.Line(), c.given);
      EXPECT_EQ(parsed.operands, c.operands);
    }
  }
}

constexpr ParsedOptions::Kind kRun = ParsedOptions::kRun;
constexpr ParsedOptions::Kind kHelp = ParsedOptions::kHelp;
constexpr ParsedOptions::Kind kVersion = ParsedOptions::kVersion;
constexpr ParsedOptions::Kind kError = ParsedOptions::kError;

TEST(OptionTableTest, OptionsAnywhereAmongTheOperands) {
  // The lambda is needed because ToolTable has a second parameter, and a default does not make it
  // fit a one-argument function pointer. Among the rows, -f a --file b gives b because the last
  // value overwrites the first, while --config collects both of its values. --phone -h is an error
  // and not help: "-h" is read as the number and has no digit. --keep=yes and --phone=555 are
  // unknown because only a kJoined entry takes a value after "=".
  ExpectCases(
      [](Given* given) { return ToolTable(given); },
      {
          {{}, kRun, "", {}, ""},
          {{"list"}, kRun, "", {"list"}, ""},
          {{"-f", "a.dat", "list"}, kRun, "file=a.dat", {"list"}, ""},
          {{"list", "--file", "a.dat"}, kRun, "file=a.dat", {"list"}, ""},
          {{"--file=a.dat"}, kRun, "file=a.dat", {}, ""},
          {{"-f", "a", "--file", "b"}, kRun, "file=b", {}, ""},
          // A value after "=" is taken as written, even empty.
          {{"--file=", "x"}, kRun, "", {"x"}, ""},
          {{"--since="}, kRun, "since=", {}, ""},
          {{"--since", ""}, kRun, "since=", {}, ""},
          // The value is the next argument, whatever it holds.
          {{"--file", "--help"}, kRun, "file=--help", {}, ""},
          {{"--since", "-x"}, kRun, "since=-x", {}, ""},
          {{"--config", "a", "--keep", "--config", "b"}, kRun, "keep config=a,b", {}, ""},
          {{"--phone", "555-0100", "--keep", "--keep"}, kRun, "phone=555-0100 keep", {}, ""},
          {{"a", "b", "--keep", "c"}, kRun, "keep", {"a", "b", "c"}, ""},
          {{"-"}, kRun, "", {"-"}, ""},
          // Help and version where they stand, unless a mistake
          // comes first.
          {{"list", "--help"}, kHelp, "", {}, ""},
          {{"-h", "--bogus"}, kHelp, "", {}, ""},
          {{"x", "-V"}, kVersion, "", {}, ""},
          {{"--version", "--file"}, kVersion, "", {}, ""},
          {{"--bogus", "--help"}, kError, "", {}, "unknown option \"--bogus\""},
          {{"--phone", "-h"}, kError, "", {}, "--phone needs a number"},
          // Mistakes, named by the spelling used.
          {{"-f"}, kError, "", {}, "-f needs a file name"},
          {{"list", "--file", ""}, kError, "", {}, "--file needs a file name"},
          {{"--phone", "abc"}, kError, "", {}, "--phone needs a number"},
          {{"--since"}, kError, "", {}, "--since needs a value"},
          {{"--config"}, kError, "", {}, "--config needs a value"},
          {{"-f=a.dat"}, kError, "", {}, "unknown option \"-f=a.dat\""},
          {{"--keep=yes"}, kError, "", {}, "unknown option \"--keep=yes\""},
          {{"--phone=555"}, kError, "", {}, "unknown option \"--phone=555\""},
          {{"--"}, kError, "", {}, "unknown option \"--\""},
          {{"-x\x1b[2J"}, kError, "", {}, "unknown option \"-x\\x1B[2J\""},
      });
}

TEST(OptionTableTest, AnUnknownOptionIsShownAsWrittenWhenTheTableSaysSo) {
  // Only the unknown-option text changes; the message for a refused value is the same under both
  // settings.
  ExpectCases([](Given* given) { return ToolTable(given, /*quote_unknown=*/false); },
              {
                  {{"node", "--bogus"}, kError, "", {}, "unknown option --bogus"},
                  {{"-q"}, kError, "", {}, "unknown option -q"},
                  {{"--file", ""}, kError, "", {}, "--file needs a file name"},
              });
}

TEST(OptionTableTest, AnOptionOnlyAsTheFirstArgument) {
  // In --check --help the option is read first and everything after it is an operand, so no help
  // is shown; --help --check does show it, because help is then the first argument.
  ExpectCases(DoorTable,
              {
                  {{}, kRun, "", {}, ""},
                  {{"--check"}, kRun, "check", {}, ""},
                  {{"--check", "--modem"}, kRun, "check modem", {}, ""},
                  {{"--check", "--modem", "--modem"}, kRun, "check modem", {"--modem"}, ""},
                  // A follower counts only right after its option.
                  {{"--modem"}, kRun, "", {"--modem"}, ""},
                  {{"--modem", "--check"}, kRun, "", {"--modem", "--check"}, ""},
                  {{"--check", "x", "--modem"}, kRun, "check", {"x", "--modem"}, ""},
                  // Any other argument is an operand, an unknown option too.
                  {{"1", "--check"}, kRun, "", {"1", "--check"}, ""},
                  {{"--bogus"}, kRun, "", {"--bogus"}, ""},
                  {{"--check=yes"}, kRun, "", {"--check=yes"}, ""},
                  {{"-"}, kRun, "", {"-"}, ""},
                  {{"--check", "--help"}, kRun, "check", {"--help"}, ""},
                  {{"COM1", "-V"}, kRun, "", {"COM1", "-V"}, ""},
                  {{"--help", "--check"}, kHelp, "", {}, ""},
                  {{"-h"}, kHelp, "", {}, ""},
                  {{"-V", "--check"}, kVersion, "", {}, ""},
                  {{"--version"}, kVersion, "", {}, ""},
              });
}

}  // namespace
}  // namespace platform
