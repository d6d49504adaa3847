/*
 * Checks the command line, tallies the logs it names and writes one report, ending with an exit
 * code. RunLogTool settles all argument errors before it opens a log, then passes two or more logs
 * to RunBoardReport and handles a single one itself. Both ways keep the same order: open, tally,
 * choose the days, write the report, and let EndReport pick 0 or 1. Lines that are not understood
 * go to the error stream during the tally, so they come before the report is written. A log that
 * cannot be read ends the run through Unreadable.
 */
#include "tools/log_tool.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <utility>

#include "platform/option_table.h"
#include "platform/program_version.h"
#include "platform/report_text.h"
#include "platform/visible_text.h"
#include "tools/log_reader.h"
#include "tools/log_report.h"
#include "tools/log_tally.h"
#include "tools/node_settings.h"
#include "verifier/verifier_settings.h"

namespace tools {

namespace {

using platform::Counted;
using platform::QuotedText;
using platform::VisibleText;

// How much of a line that is not understood is shown.
constexpr size_t kShownLine = 100;

// The short form, written after a bad argument; --help writes the longer Usage() to standard
// output.
constexpr char kUsageLine[] =
    "Usage: ringhold-log {summary [--csv] | failures} [--since MM-DD] [LOGFILE...]\n";

std::string Usage() {
  return "Usage: ringhold-log summary [--csv] [--since MM-DD] [LOGFILE...]\n"
         "       ringhold-log failures [--since MM-DD] [LOGFILE...]\n"
         "\n"
         "Commands:\n"
         "  summary    how many runs ended in each way (VALIDATED, NO CONNECT, ...),\n"
         "             overall and per day\n"
         "  failures   every run that did not end VALIDATED, with the reason of an abort\n"
         "\n"
         "Options:\n"
         "  --csv            the summary as CSV: outcome,count, then day,outcome,count\n"
         "  --since MM-DD    only from the latest such day on (today or before)\n"
         "  -h, --help       show this text\n"
         "  -V, --version    show the version\n"
         "\n"
         "LOGFILE is the activity log (default: " +
         verifier::SettingName(&verifier::VerifierSettings::LOGPATH) +
         " of ./rv.cfg). Several logs, one a node\n"
         "(node*/ringhold.log), are each named by their directory: the report gives each\n"
         "node's counts or failures, then the whole board's.\n"
         "The log has no years: a day earlier than the one before it starts a new year, and\n"
         "days after the log's first New Year show how many came before them: 01-02+1.\n"
         "Exit codes: 0 done, 1 done but lines of the log were not understood, 2 error.\n"
         "See ringhold-log(1).\n";
}

// A line not understood, as its error line shows it: quoted, its first
// bytes and its length when it is long.
std::string ShownProblem(const LogProblem& problem) {
  // The text is shorter than the length only when it holds just the first bytes of the line. A
  // line of 5000 bytes is then cut to 100, and its full length follows the quotes.
  if (problem.length <= problem.text.size()) return QuotedText(problem.text, kShownLine);
  return QuotedText(problem.text.substr(0, kShownLine), kShownLine) + "... (" +
         std::to_string(problem.length) + " bytes)";
}

// A log that cannot be read, as `shown` names it: the error line, and exit
// code 2.
int Unreadable(std::ostream& errors, const std::string& shown, const platform::IoStatus& status) {
  errors << "ringhold-log: " << shown << ": cannot be read (" << status.Reason() << ")\n";
  return 2;
}

// The error line of a line of the log `shown` that is not understood.
void ShowProblem(std::ostream& errors, const std::string& shown, const LogProblem& problem) {
  errors << "ringhold-log: " << shown << ": line " << problem.line << " is not understood ("
         << problem.why << "): " << ShownProblem(problem) << "\n";
}

// The end of a report of `logs` logs: exit code 0, or 1 when lines of them
// were not understood, which the text report counts last.
int EndReport(std::ostream& out, uint64_t problems, size_t logs, bool csv) {
  // CSV output gets no closing sentence, which would be a stray row to whatever reads it; there
  // the exit code and the error stream alone tell of the problems.
  if (problems == 0) return 0;
  if (!csv) {
    out << "\n"
        << Counted(problems, "line") << " of the " << (logs == 1 ? "log" : "logs")
        << " not understood (named on standard error)\n";
  }
  return 1;
}

// Several logs, one a node: each is read once for its tally (the tallies
// share kMostLogDays between them), then the report of the board.
int RunBoardReport(const std::vector<std::string>& files, bool summary, bool csv,
                   const std::string& since, const std::string& today, const std::string& range,
                   std::ostream& out, std::ostream& errors) {
  const size_t count = files.size();
  // The vectors here run parallel: index n means the log files[n] in each of them, which is how an
  // error finds the name to show.
  std::vector<std::string> shown;
  for (const std::string& file : files) shown.push_back(VisibleText(file));
  std::vector<std::unique_ptr<LogFileSource>> sources;
  std::vector<std::pair<dev_t, ino_t>> identities;
  // All logs are opened and compared before the first is tallied, so a missing or repeated one
  // ends the run without a partial report.
  for (size_t n = 0; n < count; ++n) {
    sources.push_back(std::make_unique<LogFileSource>());
    const platform::IoStatus status = sources[n]->Open(files[n]);
    if (!status.ok()) return Unreadable(errors, shown[n], status);
    struct stat info {};
    // Device and inode are taken from the open descriptor, so two spellings of a name or a link to
    // the same file are recognised. Comparing names would miss those, and the board's totals would
    // count the same runs twice.
    if (fstat(sources[n]->fd(), &info) != 0)
      return Unreadable(errors, shown[n], platform::IoStatus::FromErrno(errno));
    identities.emplace_back(info.st_dev, info.st_ino);
    for (size_t m = 0; m < n; ++m) {
      if (identities[m] != identities[n]) continue;
      errors << "ringhold-log: " << shown[m] << " and " << shown[n]
             << " are one file: give each log once\n";
      return 2;
    }
  }
  // Sized once and not grown later, since each ReportDays keeps a reference to its tally and each
  // node a pointer to it.
  std::vector<LogTally> tallies(count);
  uint64_t problems = 0;
  for (size_t n = 0; n < count; ++n) {
    // Two logs may hold 32768 / 2 = 16384 days each. The floor of 1 matters only with more logs
    // than kMostLogDays, where the division gives 0. A log over its share is still reported in
    // full, by reading it again.
    const platform::IoStatus status = TallyLog(
        *sources[n], &tallies[n],
        [&](const LogProblem& problem) { ShowProblem(errors, shown[n], problem); },
        std::max<size_t>(kMostLogDays / count, 1));
    if (!status.ok()) return Unreadable(errors, shown[n], status);
    problems += tallies[n].problems;
  }
  const std::vector<std::string> names = NodeNames(files);
  // Held by pointer because `nodes` takes each address while this vector is still growing; objects
  // stored directly would move.
  std::vector<std::unique_ptr<ReportDays>> days;
  std::vector<NodeReport> nodes;
  for (size_t n = 0; n < count; ++n) {
    days.push_back(std::make_unique<ReportDays>(*sources[n], tallies[n], since, today));
    nodes.push_back({names[n], sources[n].get(), &tallies[n], days.back().get()});
  }
  // Set by the writers to the index of the log that could not be read, and used only when the
  // status is not ok.
  size_t failed = 0;
  const platform::IoStatus status = summary ? WriteBoardSummary(out, nodes, csv, range, &failed)
                                            : WriteBoardFailures(out, nodes, range, &failed);
  if (!status.ok()) return Unreadable(errors, shown[failed], status);
  return EndReport(out, problems, count, csv);
}

}  // namespace

int RunLogTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& errors,
               platform::Clock& clock) {
  std::string since;
  bool csv = false, have_since = false;
  // Every argument error leaves through here, so each has the same three-line form and exit code
  // 2.
  auto bad = [&](const std::string& why) {
    errors << "ringhold-log: " << why << "\n"
           << kUsageLine << "Try \"ringhold-log --help\" for the commands and options.\n";
    return 2;
  };
  // `have_since` tells whether the option was given. An empty `since` could not, and an empty
  // value has to be refused by IsMonthDay, not taken for a report of all days.
  const platform::OptionTable table = {.options = {{.names = {"--csv"}, .seen = &csv},
                                                   {.names = {"--since"},
                                                    .value = platform::OptionValue::kJoined,
                                                    .into = &since,
                                                    .seen = &have_since,
                                                    .needs = "needs a day, MM-DD"}}};
  const platform::ParsedOptions parsed = platform::ParseOptions(table, args);
  switch (parsed.kind) {
    case platform::ParsedOptions::kHelp:
      out << Usage();
      return 0;
    case platform::ParsedOptions::kVersion:
      out << "ringhold-log (" << platform::kProgramVersion << ")\n";
      return 0;
    case platform::ParsedOptions::kError:
      return bad(parsed.error);
    case platform::ParsedOptions::kRun:
      break;
  }
  // The command is the first operand that is not empty; the rest are logs.
  const auto named = std::find_if(parsed.operands.begin(), parsed.operands.end(),
                                  [](const std::string& word) { return !word.empty(); });
  // Empty words are passed over only up to the command. One after it stays in `files`, and when it
  // stands alone it is looked up just as if no log had been named.
  if (named == parsed.operands.end()) return bad("no command given");
  const std::string& command = *named;
  const std::vector<std::string> files(named + 1, parsed.operands.end());
  if (command != "summary" && command != "failures")
    return bad("unknown command " + QuotedText(command));
  if (csv && command != "summary") return bad("--csv is for the summary");
  if (have_since && !IsMonthDay(since))
    return bad("--since takes a month and day, MM-DD such as 12-21, not " + QuotedText(since));

  // The clock is read once, so the range shown in words and the days chosen agree even when
  // midnight passes during the run.
  const platform::LocalDateTime now = clock.Now();
  char today[8];
  // The zero padding is needed because dates are compared as text: without it 9-05 would sort
  // after 10-01. The remainders keep both numbers to two digits, so the text and its end fit in
  // the buffer.
  std::snprintf(today, sizeof today, "%02d-%02d", now.month % 100, now.day % 100);
  const std::string range = have_since ? "--since " + since + ": " + SinceRange(since, today) : "";
  if (files.size() > 1)
    return RunBoardReport(files, command == "summary", csv, have_since ? since : "", today, range,
                          out, errors);

  std::string name, error;
  // An empty name asks for the one in the LOGPATH setting; the text passed along tells the user
  // what to type instead.
  if (!FileOfSetting(files.empty() ? "" : files[0], &verifier::VerifierSettings::LOGPATH,
                     "name the log file: ringhold-log " + command + " LOGFILE", &name, &error)) {
    errors << "ringhold-log: " << error << "\n";
    return 2;
  }
  const std::string shown = VisibleText(name);
  LogFileSource source;
  platform::IoStatus status = source.Open(name);
  if (!status.ok()) return Unreadable(errors, shown, status);
  LogTally tally;
  status = TallyLog(source, &tally,
                    [&](const LogProblem& problem) { ShowProblem(errors, shown, problem); });
  if (!status.ok()) return Unreadable(errors, shown, status);

  // `days` refers to the source and the tally without owning them, so both must live until the
  // report is written.
  const ReportDays days(source, tally, have_since ? since : "", today);
  status = command == "summary" ? WriteSummary(out, name, tally, days, csv, range)
                                : WriteFailures(out, name, source, tally, days, range);
  // A log that was tallied can still fail here: when it had too many days to hold, ForEach reads
  // it again.
  if (!status.ok()) return Unreadable(errors, shown, status);
  return EndReport(out, tally.problems, 1, csv);
}

}  // namespace tools
