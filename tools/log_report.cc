#include "tools/log_report.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <utility>

#include "platform/dos_file.h"
#include "tools/csv_field.h"
#include "tools/node_settings.h"
#include "tools/visible_text.h"
#include "verifier/activity_log.h"
#include "verifier/log_text.h"
#include "verifier/run_state.h"
#include "verifier/verifier_settings.h"

namespace tools {

namespace {

using verifier::LogLine;

// How much of a line that is not understood is shown.
constexpr size_t kShownLine = 100;
constexpr size_t kNone = static_cast<size_t>(-1);

std::string Usage() {
  return "Usage: ringhold-log summary [--csv] [--since MM-DD] [LOGFILE]\n"
         "       ringhold-log failures [--since MM-DD] [LOGFILE]\n"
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
         " of ./rv.cfg). The log has no years: a day\n"
         "earlier than the one before it starts a new year, and days after the log's first\n"
         "New Year show how many came before them: 01-02+1.\n"
         "Exit codes: 0 done, 1 done but lines of the log were not understood, 2 error.\n"
         "See ringhold-log(1).\n";
}

// The whole file, read through the door's own name lookup.
bool ReadLogFile(const std::string& name, std::string* text, std::string* error) {
  platform::DosFile file;
  platform::IoStatus status = file.Open(name, platform::DosFile::Mode::kRead);
  uint64_t size = 0;
  if (status.ok()) status = file.Size(&size);
  // What is in the file when it is opened: a door appending meanwhile adds
  // whole lines after it.
  for (uint64_t at = 0; status.ok() && at < size;) {
    char chunk[65536];
    const size_t want = static_cast<size_t>(std::min<uint64_t>(sizeof chunk, size - at));
    status = file.ReadAt(at, chunk, want);
    if (status.ok()) text->append(chunk, want);
    at += want;
  }
  if (!status.ok()) {
    *error = name + ": cannot be read (" + status.Reason() + ")";
    return false;
  }
  return true;
}

std::string PadRight(const std::string& text, size_t width) {
  return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

std::string PadLeft(const std::string& text, size_t width) {
  return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

size_t OutcomeIndex(const std::string& outcome) {
  const std::vector<std::string>& order = verifier::LogOutcomes();
  return std::find(order.begin(), order.end(), outcome) - order.begin();
}

using Counts = std::vector<uint64_t>;  // one per outcome, in the order of LogOutcomes
using DayKey = std::pair<int, std::string>;

std::string Plural(uint64_t count, const std::string& one, const std::string& more) {
  return std::to_string(count) + " " + (count == 1 ? one : more);
}

// The first lines of a report: the log, what it counts and the days it
// spans, and how to read the days after a New Year.
void WriteHeading(std::ostream& out, const std::string& name, const LogContents& contents,
                  size_t from, const std::string& what) {
  out << name << ": " << what;
  if (from < contents.outcomes.size())
    out << ", " << DayLabel(contents.outcomes[from]) << " to "
        << DayLabel(contents.outcomes.back());
  out << "\n";
  if (contents.new_years > 0)
    out << "(the log has no years: a day earlier than the one before it starts a new year;\n"
           " +N marks the days after the log's first N New Years)\n";
}

}  // namespace

LogContents ReadLog(std::string_view text) {
  LogContents contents;
  uint64_t number = 0;
  size_t aborted = kNone;  // the index of the ABORTED entry on the line before
  std::string last_date;
  int year = 0;
  for (size_t pos = 0; pos < text.size();) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    ++number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const LogLine read = verifier::ReadLogLine(line);
    const size_t before = aborted;
    aborted = kNone;
    switch (read.kind) {
      case LogLine::Kind::kEmpty:
      case LogLine::Kind::kFrame:
        break;
      case LogLine::Kind::kHeader:
        ++contents.header_blocks;
        break;
      case LogLine::Kind::kError:
        if (before == kNone) {
          contents.problems.push_back(
              {number, std::string(line), "an ERR line with no ABORTED entry before it"});
        } else {
          contents.outcomes[before].has_error = true;
          contents.outcomes[before].error = verifier::LogFileBytes(read.rest);
        }
        break;
      case LogLine::Kind::kEntry: {
        if (!last_date.empty() && read.date < last_date) ++year;
        last_date = read.date;
        LogOutcome outcome;
        outcome.line = number;
        outcome.year = year;
        outcome.date = read.date;
        outcome.time = read.time;
        outcome.outcome = read.outcome;
        outcome.caller = verifier::LogFileBytes(read.rest);
        contents.outcomes.push_back(std::move(outcome));
        if (read.outcome == "ABORTED") aborted = contents.outcomes.size() - 1;
        break;
      }
      case LogLine::Kind::kUnknown:
        contents.problems.push_back({number, std::string(line), read.rest});
        break;
    }
  }
  contents.new_years = year;
  return contents;
}

std::string DayLabel(const LogOutcome& outcome) {
  return outcome.year == 0 ? outcome.date : outcome.date + "+" + std::to_string(outcome.year);
}

bool IsMonthDay(std::string_view text) {
  auto two = [&](size_t at, int low, int high) {
    if (text[at] < '0' || text[at] > '9' || text[at + 1] < '0' || text[at + 1] > '9') return false;
    const int value = (text[at] - '0') * 10 + (text[at + 1] - '0');
    return value >= low && value <= high;
  };
  return text.size() == 5 && text[2] == '-' && two(0, 1, 12) && two(3, 1, 31);
}

size_t FirstSince(const LogContents& contents, const std::string& month_day,
                  const std::string& today) {
  if (contents.outcomes.empty()) return 0;
  const LogOutcome& last = contents.outcomes.back();
  // Years before this one: of the last outcome, and of the day asked for.
  const int last_back = last.date <= today ? 0 : 1;
  const int since_back = month_day <= today ? 0 : 1;
  const DayKey since(last.year + last_back - since_back, month_day);
  size_t from = 0;
  while (from < contents.outcomes.size() &&
         DayKey(contents.outcomes[from].year, contents.outcomes[from].date) < since)
    ++from;
  return from;
}

void WriteSummary(std::ostream& out, const std::string& name, const LogContents& contents,
                  size_t from, bool csv) {
  const std::vector<std::string>& order = verifier::LogOutcomes();
  Counts all(order.size(), 0);
  std::map<DayKey, Counts> days;
  for (size_t i = from; i < contents.outcomes.size(); ++i) {
    const LogOutcome& outcome = contents.outcomes[i];
    const size_t index = OutcomeIndex(outcome.outcome);
    ++all[index];
    Counts& day = days[{outcome.year, outcome.date}];
    if (day.empty()) day.assign(order.size(), 0);
    ++day[index];
  }
  auto label = [](const DayKey& key) {
    LogOutcome day;
    day.year = key.first;
    day.date = key.second;
    return DayLabel(day);
  };
  if (csv) {
    out << "outcome,count\r\n";
    for (size_t i = 0; i < order.size(); ++i) out << CsvField(order[i]) << ',' << all[i] << "\r\n";
    out << "\r\nday,outcome,count\r\n";
    for (const auto& [key, counts] : days) {
      for (size_t i = 0; i < order.size(); ++i) {
        if (counts[i] > 0)
          out << CsvField(label(key)) << ',' << CsvField(order[i]) << ',' << counts[i] << "\r\n";
      }
    }
    return;
  }
  const uint64_t total = contents.outcomes.size() - from;
  WriteHeading(out, name, contents, from,
               Plural(total, "run", "runs") + " (" +
                   Plural(contents.header_blocks, "header block", "header blocks") +
                   " in the file)");
  out << "\n";
  for (size_t i = 0; i < order.size(); ++i)
    out << PadRight(order[i], 14) << PadLeft(std::to_string(all[i]), 7) << "\n";
  out << PadRight("all", 14) << PadLeft(std::to_string(total), 7) << "\n";
  if (!days.empty()) out << "\nPer day:\n";
  for (const auto& [key, counts] : days) {
    std::string line;
    for (size_t i = 0; i < order.size(); ++i) {
      if (counts[i] == 0) continue;
      line += (line.empty() ? "" : ", ") + order[i] + " " + std::to_string(counts[i]);
    }
    out << PadRight(label(key), 9) << line << "\n";
  }
}

void WriteFailures(std::ostream& out, const std::string& name, const LogContents& contents,
                   size_t from) {
  std::vector<const LogOutcome*> failures;
  for (size_t i = from; i < contents.outcomes.size(); ++i) {
    if (contents.outcomes[i].outcome != "VALIDATED") failures.push_back(&contents.outcomes[i]);
  }
  WriteHeading(out, name, contents, from,
               Plural(failures.size(), "run", "runs") + " not VALIDATED of " +
                   std::to_string(contents.outcomes.size() - from));
  for (const LogOutcome* failure : failures) {
    out << "line " << PadRight(std::to_string(failure->line), 6) << PadRight(DayLabel(*failure), 9)
        << failure->time << "  " << PadRight(failure->outcome, 14) << "  "
        << (failure->caller.empty() ? "(no caller named)" : QuotedText(failure->caller));
    if (failure->outcome == "ABORTED")
      out << "  ERR : " << (failure->has_error ? QuotedText(failure->error) : "(no ERR line)");
    out << "\n";
  }
}

int RunLogTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& errors,
               platform::Clock& clock) {
  std::string command, file_option, since;
  bool csv = false, have_since = false;
  auto bad = [&](const std::string& why) {
    errors << "ringhold-log: " << why << "\n\n" << Usage();
    return 2;
  };
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "-h" || arg == "--help") {
      out << Usage();
      return 0;
    } else if (arg == "-V" || arg == "--version") {
      out << "ringhold-log (" << verifier::kProgramVersion << ")\n";
      return 0;
    } else if (arg == "--csv") {
      csv = true;
    } else if (arg == "--since") {
      if (i + 1 >= args.size()) return bad("--since needs a day, MM-DD");
      since = args[++i];
      have_since = true;
    } else if (arg.rfind("--since=", 0) == 0) {
      since = arg.substr(8);
      have_since = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      return bad("unknown option " + QuotedText(arg));
    } else if (command.empty()) {
      command = arg;
    } else if (file_option.empty()) {
      file_option = arg;
    } else {
      return bad("one log file at a time; " + QuotedText(arg) + " is one too many");
    }
  }
  if (command.empty()) return bad("no command given");
  if (command != "summary" && command != "failures")
    return bad("unknown command " + QuotedText(command));
  if (csv && command != "summary") return bad("--csv is for the summary");
  if (have_since && !IsMonthDay(since))
    return bad("--since takes a month and day, MM-DD such as 12-21, not " + QuotedText(since));

  std::string name, error, text;
  if (!FileOfSetting(file_option, &verifier::VerifierSettings::LOGPATH,
                     "name the log file: ringhold-log " + command + " LOGFILE", &name, &error) ||
      !ReadLogFile(name, &text, &error)) {
    errors << "ringhold-log: " << error << "\n";
    return 2;
  }
  const LogContents contents = ReadLog(text);
  const platform::LocalDateTime now = clock.Now();
  char today[8];
  std::snprintf(today, sizeof today, "%02d-%02d", now.month % 100, now.day % 100);
  const size_t from = have_since ? FirstSince(contents, since, today) : 0;
  if (command == "summary") {
    WriteSummary(out, name, contents, from, csv);
  } else {
    WriteFailures(out, name, contents, from);
  }
  if (contents.problems.empty()) return 0;
  if (!csv) {
    out << "\n"
        << Plural(contents.problems.size(), "line", "lines")
        << " of the log not understood (named on standard error)\n";
  }
  for (const LogProblem& problem : contents.problems) {
    errors << "ringhold-log: " << name << ": line " << problem.line << " is not understood ("
           << problem.why << "): " << QuotedText(problem.text, kShownLine) << "\n";
  }
  return 1;
}

}  // namespace tools
