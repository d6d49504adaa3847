#include "tools/log_report.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

#include "platform/option_table.h"
#include "platform/visible_text.h"
#include "tools/csv_field.h"
#include "tools/node_settings.h"
#include "verifier/activity_log.h"
#include "verifier/log_text.h"
#include "verifier/run_state.h"
#include "verifier/verifier_settings.h"

namespace tools {

namespace {

using platform::AppendQuotedText;
using platform::QuotedText;
using platform::VisibleText;
using verifier::LogLine;

// How much of a line that is not understood is shown.
constexpr size_t kShownLine = 100;
// How much of the log is read at a time.
constexpr size_t kPiece = 256 * 1024;
constexpr size_t kOutcomeCount = std::tuple_size<decltype(LogDay::counts)>::value;
constexpr size_t kValidated = 0, kAborted = kOutcomeCount - 1;  // in LogOutcomes' order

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

// The lines of a log from a place in it on, read a piece at a time. A line
// longer than kLongestLogLine comes as its first kLongestLogLine bytes, with
// its whole length.
class LogLines {
 public:
  LogLines(LogSource& source, uint64_t offset, uint64_t number)
      : source_(source),
        // A small log needs no whole piece; a long line needs room to be
        // told long.
        buffer_(static_cast<size_t>(std::min<uint64_t>(
            kPiece, source.Size() - std::min(offset, source.Size()) + kLongestLogLine + 2))),
        at_(offset),
        number_(number - 1) {}

  // The next line, without its CR LF; false at the end or when the log
  // cannot be read (status()).
  bool Next() {
    for (;;) {
      const char* from = buffer_.data() + begin_;
      const void* lf = std::memchr(from, '\n', end_ - begin_);
      if (lf != nullptr) {
        const size_t size = static_cast<const char*>(lf) - from;
        Take(std::string_view(from, size), size + 1);
        return true;
      }
      if (end_ - begin_ > kLongestLogLine + 1) return TakeLong();
      if (at_ == source_.Size() || !status_.ok()) {
        if (begin_ == end_ || !status_.ok()) return false;
        Take(std::string_view(from, end_ - begin_), end_ - begin_);
        return true;
      }
      Refill();
    }
  }

  std::string_view line() const { return line_; }
  uint64_t number() const { return number_; }
  uint64_t start() const { return start_; }  // where the line starts in the file
  uint64_t length() const { return length_; }
  const platform::IoStatus& status() const { return status_; }

 private:
  // The line of `size` bytes at begin_, which `used` bytes end.
  void Take(std::string_view line, size_t used) {
    start_ = at_ - (end_ - begin_);
    ++number_;
    begin_ += used;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line_ = line;
    length_ = line.size();
  }

  // A line too long to be one of the log's: its first bytes are kept, the
  // rest is passed over up to its LF.
  bool TakeLong() {
    start_ = at_ - (end_ - begin_);
    ++number_;
    long_.assign(buffer_.data() + begin_, kLongestLogLine);
    length_ = 0;
    char last = 0;
    for (;;) {
      const char* from = buffer_.data() + begin_;
      const void* lf = std::memchr(from, '\n', end_ - begin_);
      const size_t size = lf != nullptr ? static_cast<const char*>(lf) - from : end_ - begin_;
      if (size > 0) last = from[size - 1];
      length_ += size;
      begin_ += size;
      if (lf != nullptr) {
        ++begin_;
        break;
      }
      if (at_ == source_.Size() || !status_.ok()) break;
      Refill();
    }
    if (last == '\r') --length_;
    line_ = long_;
    return status_.ok();
  }

  // Moves what is left to the front and reads as much as fits after it.
  void Refill() {
    const size_t left = end_ - begin_;
    std::memmove(buffer_.data(), buffer_.data() + begin_, left);
    begin_ = 0;
    end_ = left;
    const size_t want =
        static_cast<size_t>(std::min<uint64_t>(buffer_.size() - left, source_.Size() - at_));
    status_ = source_.ReadAt(at_, buffer_.data() + left, want);
    if (!status_.ok()) return;
    at_ += want;
    end_ += want;
  }

  LogSource& source_;
  std::vector<char> buffer_;
  size_t begin_ = 0, end_ = 0;  // the bytes of buffer_ not yet taken
  uint64_t at_;                 // the file's offset of buffer_[end_]
  uint64_t number_;
  std::string_view line_;
  std::string long_;
  uint64_t start_ = 0, length_ = 0;
  platform::IoStatus status_ = platform::IoStatus::Ok();
};

// The years of the log's days, counted as they come: a day earlier than the
// one before it starts a new year.
class LogYears {
 public:
  LogYears() = default;
  explicit LogYears(const LogDay& day) : year_(day.year), last_(day.date), started_(true) {}

  int Of(std::string_view date) {
    if (started_ && date < std::string_view(last_.data(), last_.size())) ++year_;
    std::copy_n(date.begin(), last_.size(), last_.begin());
    started_ = true;
    return year_;
  }

 private:
  int year_ = 0;
  std::array<char, 5> last_{};
  bool started_ = false;
};

std::string_view DateOf(const LogDay& day) {
  return std::string_view(day.date.data(), day.date.size());
}

// The endings counted per day as they come: each day is handed to `done`
// when the next one begins, the last one at Finish.
class DayCounts {
 public:
  explicit DayCounts(std::function<void(const LogDay&)> done) : done_(std::move(done)) {}

  // An entry read from the line at `offset`, numbered `number`.
  void Add(const LogLine& entry, uint64_t offset, uint64_t number) {
    const int year = years_.Of(entry.date);
    if (!any_ || day_.year != year || DateOf(day_) != entry.date) {
      if (any_) done_(day_);
      day_ = LogDay();
      day_.year = year;
      std::copy_n(entry.date.begin(), day_.date.size(), day_.date.begin());
      day_.offset = offset;
      day_.line = number;
      any_ = true;
    }
    ++day_.counts[entry.outcome_index];
  }
  void Finish() {
    if (any_) done_(day_);
  }
  bool any() const { return any_; }
  const LogDay& day() const { return day_; }

 private:
  std::function<void(const LogDay&)> done_;
  LogYears years_;
  LogDay day_;
  bool any_ = false;
};

// The year of the day --since `month_day` stands for on `today`, in the
// log's count of years, when `last` is the log's last day.
int SinceYear(const LogDay& last, const std::string& month_day, const std::string& today) {
  // Years before this one: of the last day, and of the day asked for.
  const int last_back = DateOf(last) <= today ? 0 : 1;
  const int since_back = month_day <= today ? 0 : 1;
  return last.year + last_back - since_back;
}

bool Before(const LogDay& day, int year, const std::string& month_day) {
  return day.year < year || (day.year == year && DateOf(day) < month_day);
}

std::string PadRight(const std::string& text, size_t width) {
  return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

std::string PadLeft(const std::string& text, size_t width) {
  return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

std::string Plural(uint64_t count, const std::string& one, const std::string& more) {
  return std::to_string(count) + " " + (count == 1 ? one : more);
}

std::string Label(const LogDay& day) {
  return DayLabel(day.year, DateOf(day));
}

uint64_t Sum(const LogDay& day) {
  uint64_t sum = 0;
  for (uint64_t count : day.counts) sum += count;
  return sum;
}

// The first lines of a report: the log, what it counts and the days it
// spans, the range --since asked for, and how to read the days after a New
// Year.
void WriteHeading(std::ostream& out, const std::string& name, const LogTally& tally,
                  const LogDay* first, const std::string& what, const std::string& since) {
  out << VisibleText(name) << ": " << what;
  if (first != nullptr) out << ", " << Label(*first) << " to " << Label(tally.last);
  out << "\n";
  if (!since.empty()) out << since << "\n";
  if (tally.new_years > 0)
    out << "(the log has no years: a day earlier than the one before it starts a new year;\n"
           " +N marks the days after the log's first N New Years)\n";
}

std::string ShownProblem(const LogProblem& problem) {
  if (problem.length <= problem.text.size()) return QuotedText(problem.text, kShownLine);
  return QuotedText(problem.text.substr(0, kShownLine), kShownLine) + "... (" +
         std::to_string(problem.length) + " bytes)";
}

}  // namespace

platform::IoStatus LogFileSource::Open(const std::string& name) {
  platform::IoStatus status = file_.Open(name, platform::DosFile::Mode::kRead);
  if (status.ok()) status = file_.Size(&size_);
  return status;
}

platform::IoStatus LogFileSource::ReadAt(uint64_t offset, char* data, size_t size) {
  return file_.ReadAt(offset, data, size);
}

platform::IoStatus LogTextSource::ReadAt(uint64_t offset, char* data, size_t size) {
  if (offset > text_.size() || size > text_.size() - offset)
    return platform::IoStatus::Short(platform::kShortRead);
  std::memcpy(data, text_.data() + offset, size);
  return platform::IoStatus::Ok();
}

platform::IoStatus TallyLog(LogSource& source, LogTally* tally,
                            const std::function<void(const LogProblem&)>& problem,
                            size_t most_days) {
  LogLines lines(source, 0, 1);
  DayCounts days([&](const LogDay& day) {
    tally->last = day;
    if (!tally->all_days) return;
    if (tally->days.size() < most_days) {
      tally->days.push_back(day);
      return;
    }
    // Too many to hold: the reports read them again as they come.
    tally->all_days = false;
    std::vector<LogDay>().swap(tally->days);
  });
  bool after_abort = false;  // the line before is an ABORTED entry
  auto report = [&](std::string_view why) {
    ++tally->problems;
    problem({lines.number(), lines.line(), lines.length(), why});
  };
  while (lines.Next()) {
    const bool before = after_abort;
    after_abort = false;
    if (lines.length() > kLongestLogLine) {
      report("longer than 4096 bytes");
      continue;
    }
    const LogLine read = verifier::ReadLogLine(lines.line());
    switch (read.kind) {
      case LogLine::Kind::kEmpty:
      case LogLine::Kind::kFrame:
        break;
      case LogLine::Kind::kHeader:
        ++tally->header_blocks;
        break;
      case LogLine::Kind::kError:
        if (!before) report("an ERR line with no ABORTED entry before it");
        break;
      case LogLine::Kind::kEntry:
        days.Add(read, lines.start(), lines.number());
        tally->new_years = days.day().year;
        after_abort = read.outcome_index == kAborted;
        break;
      case LogLine::Kind::kUnknown:
        report(read.rest);
        break;
    }
  }
  days.Finish();
  tally->any_day = days.any();
  return lines.status();
}

ReportDays::ReportDays(LogSource& source, const LogTally& tally, const std::string& month_day,
                       const std::string& today)
    : tally_(tally), since_(month_day) {
  if (tally.all_days) {
    from_ = month_day.empty() ? 0 : FirstSince(tally, month_day, today);
    return;
  }
  source_ = &source;
  if (!month_day.empty()) since_year_ = SinceYear(tally.last, month_day, today);
}

platform::IoStatus ReportDays::ForEach(const std::function<void(const LogDay&)>& visit) const {
  if (source_ == nullptr) {
    for (size_t d = from_; d < tally_.days.size(); ++d) visit(tally_.days[d]);
    return platform::IoStatus::Ok();
  }
  DayCounts days([&](const LogDay& day) {
    if (since_.empty() || !Before(day, since_year_, since_)) visit(day);
  });
  LogLines lines(*source_, 0, 1);
  while (lines.Next()) {
    if (lines.length() > kLongestLogLine) continue;
    const LogLine read = verifier::ReadLogLine(lines.line());
    if (read.kind == LogLine::Kind::kEntry) days.Add(read, lines.start(), lines.number());
  }
  if (!lines.status().ok()) return lines.status();
  days.Finish();
  return platform::IoStatus::Ok();
}

platform::IoStatus ReadOutcomes(LogSource& source, const LogDay& day,
                                const std::function<void(const LogOutcome&)>& outcome) {
  LogLines lines(source, day.offset, day.line);
  LogYears years(day);
  // An ABORTED entry waits for the line after it, which may be its ERR
  // line; its texts are kept, since the piece they were read in may not be.
  LogOutcome aborted;
  bool waiting = false;
  std::string date, time, caller;
  while (lines.Next()) {
    const LogLine read =
        lines.length() > kLongestLogLine ? LogLine{} : verifier::ReadLogLine(lines.line());
    if (waiting) {
      waiting = false;
      if (read.kind == LogLine::Kind::kError) {
        aborted.has_error = true;
        aborted.error = read.rest;
        outcome(aborted);
        continue;
      }
      outcome(aborted);
    }
    if (read.kind != LogLine::Kind::kEntry) continue;
    LogOutcome ending;
    ending.line = lines.number();
    ending.year = years.Of(read.date);
    ending.date = read.date;
    ending.time = read.time;
    ending.outcome = read.outcome;
    ending.outcome_index = read.outcome_index;
    ending.caller = read.rest;
    if (read.outcome_index != kAborted) {
      outcome(ending);
      continue;
    }
    date.assign(read.date);
    time.assign(read.time);
    caller.assign(read.rest);
    aborted = ending;
    aborted.date = date;
    aborted.time = time;
    aborted.caller = caller;
    waiting = true;
  }
  if (waiting) outcome(aborted);
  return lines.status();
}

std::string DayLabel(int year, std::string_view date) {
  return year == 0 ? std::string(date) : std::string(date) + "+" + std::to_string(year);
}

bool IsMonthDay(std::string_view text) {
  auto two = [&](size_t at, int low, int high) {
    if (text[at] < '0' || text[at] > '9' || text[at + 1] < '0' || text[at + 1] > '9') return false;
    const int value = (text[at] - '0') * 10 + (text[at + 1] - '0');
    return value >= low && value <= high;
  };
  return text.size() == 5 && text[2] == '-' && two(0, 1, 12) && two(3, 1, 31);
}

size_t FirstSince(const LogTally& tally, const std::string& month_day, const std::string& today) {
  if (tally.days.empty()) return 0;
  const int since_year = SinceYear(tally.days.back(), month_day, today);
  size_t from = 0;
  while (from < tally.days.size() && Before(tally.days[from], since_year, month_day)) ++from;
  return from;
}

std::string SinceRange(const std::string& month_day, const std::string& today) {
  return "from " + month_day + (month_day <= today ? "" : " last year") + " to today";
}

namespace {

// The counts of each outcome over `days`, and their first day.
struct Totals {
  std::array<uint64_t, kOutcomeCount> all{};
  uint64_t total = 0;
  uint64_t failed = 0;  // not VALIDATED
  LogDay first;
  bool any = false;
};

platform::IoStatus CountTotals(const ReportDays& days, Totals* totals) {
  return days.ForEach([&](const LogDay& day) {
    if (!totals->any) totals->first = day;
    totals->any = true;
    for (size_t i = 0; i < kOutcomeCount; ++i) totals->all[i] += day.counts[i];
    totals->total += Sum(day);
    totals->failed += Sum(day) - day.counts[kValidated];
  });
}

// The text table of the counts: one line an outcome, then "all".
void WriteCountTable(std::ostream& out, const std::array<uint64_t, kOutcomeCount>& all,
                     uint64_t total) {
  const std::vector<std::string>& order = verifier::LogOutcomes();
  for (size_t i = 0; i < order.size(); ++i)
    out << PadRight(order[i], 14) << PadLeft(std::to_string(all[i]), 7) << "\n";
  out << PadRight("all", 14) << PadLeft(std::to_string(total), 7) << "\n";
}

// The CSV rows "outcome,count" of the counts, each after `lead`.
void WriteCountRows(std::ostream& out, const std::string& lead,
                    const std::array<uint64_t, kOutcomeCount>& all) {
  const std::vector<std::string>& order = verifier::LogOutcomes();
  for (size_t i = 0; i < order.size(); ++i)
    out << lead << CsvField(order[i]) << ',' << all[i] << "\r\n";
}

// The CSV rows "day,outcome,count" of the days, each after `lead`.
platform::IoStatus WriteDayRows(std::ostream& out, const std::string& lead,
                                const ReportDays& days) {
  const std::vector<std::string>& order = verifier::LogOutcomes();
  return days.ForEach([&](const LogDay& day) {
    const std::string label = lead + CsvField(Label(day));
    for (size_t i = 0; i < order.size(); ++i) {
      if (day.counts[i] > 0)
        out << label << ',' << CsvField(order[i]) << ',' << day.counts[i] << "\r\n";
    }
  });
}

// One log's summary as text, under its heading naming it `name`.
platform::IoStatus WriteSummaryText(std::ostream& out, const std::string& name,
                                    const LogTally& tally, const ReportDays& days,
                                    const Totals& totals, const std::string& since) {
  WriteHeading(out, name, tally, totals.any ? &totals.first : nullptr,
               Plural(totals.total, "run", "runs") + " (" +
                   Plural(tally.header_blocks, "header block", "header blocks") + " in the file)",
               since);
  out << "\n";
  WriteCountTable(out, totals.all, totals.total);
  if (!totals.any) return platform::IoStatus::Ok();
  out << "\nPer day:\n";
  const std::vector<std::string>& order = verifier::LogOutcomes();
  return days.ForEach([&](const LogDay& day) {
    std::string line;
    for (size_t i = 0; i < order.size(); ++i) {
      if (day.counts[i] == 0) continue;
      line += (line.empty() ? "" : ", ") + order[i] + " " + std::to_string(day.counts[i]);
    }
    out << PadRight(Label(day) + " ", 9) << line << "\n";
  });
}

// The rows of the failures from `first` on, each after `lead`.
platform::IoStatus WriteFailureRows(std::ostream& out, LogSource& source, const LogDay& first,
                                    const std::string& lead) {
  // The rows are made in one buffer and written a batch at a time: a log
  // of many failures makes no allocation and no write per row.
  constexpr size_t kBatch = 64 * 1024;
  std::string rows, bytes;
  rows.reserve(kBatch + 1024);
  auto quoted = [&](std::string_view text) {
    // Only a backslash starts an escaped form.
    if (text.find('\\') == std::string_view::npos) return AppendQuotedText(rows, text);
    bytes = verifier::LogFileBytes(text);
    AppendQuotedText(rows, bytes);
  };
  auto flush = [&] {
    out.write(rows.data(), static_cast<std::streamsize>(rows.size()));
    rows.clear();
  };
  const platform::IoStatus status = ReadOutcomes(source, first, [&](const LogOutcome& failure) {
    if (failure.outcome_index == kValidated) return;
    // "line N     MM-DD+Y  HH:MM  OUTCOME         ", made on the stack;
    // a column that is full gets one blank after it all the same.
    char head[96];
    char* at = head;
    auto put = [&at](std::string_view text) { at = std::copy(text.begin(), text.end(), at); };
    auto pad_to = [&at, &head](size_t column) {
      at = std::fill_n(at, at < head + column ? head + column - at : 1, ' ');
    };
    put("line ");
    at = std::to_chars(at, head + 40, failure.line).ptr;
    pad_to(11);
    const size_t day = static_cast<size_t>(at - head);
    put(failure.date);
    if (failure.year > 0) {
      *at++ = '+';
      at = std::to_chars(at, head + 60, failure.year).ptr;
    }
    pad_to(day + 9);
    put(failure.time);
    put("  ");
    const size_t outcome = static_cast<size_t>(at - head);
    put(failure.outcome);
    pad_to(outcome + 14);
    put("  ");
    rows.append(lead);
    rows.append(head, at);
    if (failure.caller.empty()) {
      rows.append("(no caller named)");
    } else {
      quoted(failure.caller);
    }
    if (failure.outcome_index == kAborted) {
      rows.append("  ERR : ");
      if (failure.has_error) {
        quoted(failure.error);
      } else {
        rows.append("(no ERR line)");
      }
    }
    rows += '\n';
    if (rows.size() >= kBatch) flush();
  });
  flush();
  return status;
}

std::string FailureCounts(const Totals& totals) {
  return Plural(totals.failed, "run", "runs") + " not VALIDATED of " + std::to_string(totals.total);
}

}  // namespace

platform::IoStatus WriteSummary(std::ostream& out, const std::string& name, const LogTally& tally,
                                const ReportDays& days, bool csv, const std::string& since) {
  Totals totals;
  const platform::IoStatus status = CountTotals(days, &totals);
  if (!status.ok()) return status;
  if (!csv) return WriteSummaryText(out, name, tally, days, totals, since);
  out << "outcome,count\r\n";
  WriteCountRows(out, "", totals.all);
  out << "\r\nday,outcome,count\r\n";
  if (!totals.any) return status;
  return WriteDayRows(out, "", days);
}

platform::IoStatus WriteFailures(std::ostream& out, const std::string& name, LogSource& source,
                                 const LogTally& tally, const ReportDays& days,
                                 const std::string& since) {
  Totals totals;
  const platform::IoStatus counted = CountTotals(days, &totals);
  if (!counted.ok()) return counted;
  WriteHeading(out, name, tally, totals.any ? &totals.first : nullptr, FailureCounts(totals),
               since);
  if (totals.failed == 0) return platform::IoStatus::Ok();
  return WriteFailureRows(out, source, totals.first, "");
}

std::vector<std::string> NodeNames(const std::vector<std::string>& logs) {
  std::vector<std::string> names;
  for (const std::string& log : logs) {
    const size_t slash = log.find_last_of('/');
    if (slash == std::string::npos) {
      names.push_back(".");
      continue;
    }
    // "node1//ringhold.log" is in node1; "/ringhold.log" in /.
    size_t end = slash;
    while (end > 0 && log[end - 1] == '/') --end;
    names.push_back(end == 0 ? "/" : log.substr(0, end));
  }
  // Two logs of one directory are named by their paths.
  std::vector<std::string> unique = names;
  for (size_t i = 0; i < names.size(); ++i) {
    for (size_t j = 0; j < names.size(); ++j) {
      if (i != j && names[i] == names[j]) unique[i] = logs[i];
    }
  }
  return unique;
}

platform::IoStatus WriteBoardSummary(std::ostream& out, const std::vector<NodeReport>& nodes,
                                     bool csv, const std::string& since, size_t* failed) {
  std::vector<Totals> totals(nodes.size());
  Totals board;
  for (size_t n = 0; n < nodes.size(); ++n) {
    *failed = n;
    const platform::IoStatus status = CountTotals(*nodes[n].days, &totals[n]);
    if (!status.ok()) return status;
    for (size_t i = 0; i < kOutcomeCount; ++i) board.all[i] += totals[n].all[i];
    board.total += totals[n].total;
  }
  const std::string board_name = "The board, " + Plural(nodes.size(), "node", "nodes");
  if (csv) {
    out << "outcome,count\r\n";
    WriteCountRows(out, "", board.all);
    out << "\r\nnode,outcome,count\r\n";
    for (size_t n = 0; n < nodes.size(); ++n)
      WriteCountRows(out, CsvTextField(VisibleText(nodes[n].name)) + ",", totals[n].all);
    out << "\r\nnode,day,outcome,count\r\n";
    for (size_t n = 0; n < nodes.size(); ++n) {
      *failed = n;
      if (!totals[n].any) continue;
      const platform::IoStatus status =
          WriteDayRows(out, CsvTextField(VisibleText(nodes[n].name)) + ",", *nodes[n].days);
      if (!status.ok()) return status;
    }
    return platform::IoStatus::Ok();
  }
  if (!since.empty()) out << since << "\n\n";
  for (size_t n = 0; n < nodes.size(); ++n) {
    *failed = n;
    const platform::IoStatus status =
        WriteSummaryText(out, nodes[n].name, *nodes[n].tally, *nodes[n].days, totals[n], "");
    if (!status.ok()) return status;
    out << "\n";
  }
  out << board_name << ": " << Plural(board.total, "run", "runs") << "\n\n";
  WriteCountTable(out, board.all, board.total);
  return platform::IoStatus::Ok();
}

platform::IoStatus WriteBoardFailures(std::ostream& out, const std::vector<NodeReport>& nodes,
                                      const std::string& since, size_t* failed) {
  std::vector<Totals> totals(nodes.size());
  Totals board;
  size_t width = 0;
  std::vector<std::string> shown;
  for (size_t n = 0; n < nodes.size(); ++n) {
    *failed = n;
    const platform::IoStatus status = CountTotals(*nodes[n].days, &totals[n]);
    if (!status.ok()) return status;
    board.total += totals[n].total;
    board.failed += totals[n].failed;
    shown.push_back(VisibleText(nodes[n].name));
    width = std::max(width, shown.back().size());
  }
  if (!since.empty()) out << since << "\n";
  for (size_t n = 0; n < nodes.size(); ++n) {
    WriteHeading(out, nodes[n].name, *nodes[n].tally, totals[n].any ? &totals[n].first : nullptr,
                 FailureCounts(totals[n]), "");
  }
  out << "The board, " << Plural(nodes.size(), "node", "nodes") << ": " << FailureCounts(board)
      << "\n";
  if (board.failed == 0) return platform::IoStatus::Ok();
  out << "\n";
  for (size_t n = 0; n < nodes.size(); ++n) {
    *failed = n;
    if (totals[n].failed == 0) continue;
    const platform::IoStatus status =
        WriteFailureRows(out, *nodes[n].source, totals[n].first, PadRight(shown[n], width) + "  ");
    if (!status.ok()) return status;
  }
  return platform::IoStatus::Ok();
}

namespace {

// Several logs, one a node: each is read once for its tally (the tallies
// share kMostLogDays between them), then the report of the board.
int RunBoardReport(const std::vector<std::string>& files, bool summary, bool csv,
                   const std::string& since, const std::string& today, const std::string& range,
                   std::ostream& out, std::ostream& errors) {
  const size_t count = files.size();
  std::vector<std::string> shown;
  for (const std::string& file : files) shown.push_back(VisibleText(file));
  auto unreadable = [&](size_t n, const platform::IoStatus& status) {
    errors << "ringhold-log: " << shown[n] << ": cannot be read (" << status.Reason() << ")\n";
    return 2;
  };
  std::vector<std::unique_ptr<LogFileSource>> sources;
  std::vector<std::pair<dev_t, ino_t>> identities;
  for (size_t n = 0; n < count; ++n) {
    sources.push_back(std::make_unique<LogFileSource>());
    const platform::IoStatus status = sources[n]->Open(files[n]);
    if (!status.ok()) return unreadable(n, status);
    struct stat info {};
    if (fstat(sources[n]->fd(), &info) != 0)
      return unreadable(n, platform::IoStatus::FromErrno(errno));
    identities.emplace_back(info.st_dev, info.st_ino);
    for (size_t m = 0; m < n; ++m) {
      if (identities[m] != identities[n]) continue;
      errors << "ringhold-log: " << shown[m] << " and " << shown[n]
             << " are one file: give each log once\n";
      return 2;
    }
  }
  std::vector<LogTally> tallies(count);
  uint64_t problems = 0;
  for (size_t n = 0; n < count; ++n) {
    const platform::IoStatus status = TallyLog(
        *sources[n], &tallies[n],
        [&](const LogProblem& problem) {
          errors << "ringhold-log: " << shown[n] << ": line " << problem.line
                 << " is not understood (" << problem.why << "): " << ShownProblem(problem) << "\n";
        },
        std::max<size_t>(kMostLogDays / count, 1));
    if (!status.ok()) return unreadable(n, status);
    problems += tallies[n].problems;
  }
  const std::vector<std::string> names = NodeNames(files);
  std::vector<std::unique_ptr<ReportDays>> days;
  std::vector<NodeReport> nodes;
  for (size_t n = 0; n < count; ++n) {
    days.push_back(std::make_unique<ReportDays>(*sources[n], tallies[n], since, today));
    nodes.push_back({names[n], sources[n].get(), &tallies[n], days.back().get()});
  }
  size_t failed = 0;
  const platform::IoStatus status = summary ? WriteBoardSummary(out, nodes, csv, range, &failed)
                                            : WriteBoardFailures(out, nodes, range, &failed);
  if (!status.ok()) return unreadable(failed, status);
  if (problems == 0) return 0;
  if (!csv) {
    out << "\n"
        << Plural(problems, "line", "lines")
        << " of the logs not understood (named on standard error)\n";
  }
  return 1;
}

}  // namespace

int RunLogTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& errors,
               platform::Clock& clock) {
  std::string since;
  bool csv = false, have_since = false;
  auto bad = [&](const std::string& why) {
    errors << "ringhold-log: " << why << "\n"
           << kUsageLine << "Try \"ringhold-log --help\" for the commands and options.\n";
    return 2;
  };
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
      out << "ringhold-log (" << verifier::kProgramVersion << ")\n";
      return 0;
    case platform::ParsedOptions::kError:
      return bad(parsed.error);
    case platform::ParsedOptions::kRun:
      break;
  }
  // The command is the first operand that is not empty; the rest are logs.
  const auto named = std::find_if(parsed.operands.begin(), parsed.operands.end(),
                                  [](const std::string& word) { return !word.empty(); });
  if (named == parsed.operands.end()) return bad("no command given");
  const std::string& command = *named;
  const std::vector<std::string> files(named + 1, parsed.operands.end());
  if (command != "summary" && command != "failures")
    return bad("unknown command " + QuotedText(command));
  if (csv && command != "summary") return bad("--csv is for the summary");
  if (have_since && !IsMonthDay(since))
    return bad("--since takes a month and day, MM-DD such as 12-21, not " + QuotedText(since));

  const platform::LocalDateTime now = clock.Now();
  char today[8];
  std::snprintf(today, sizeof today, "%02d-%02d", now.month % 100, now.day % 100);
  const std::string range = have_since ? "--since " + since + ": " + SinceRange(since, today) : "";
  if (files.size() > 1)
    return RunBoardReport(files, command == "summary", csv, have_since ? since : "", today, range,
                          out, errors);

  std::string name, error;
  if (!FileOfSetting(files.empty() ? "" : files[0], &verifier::VerifierSettings::LOGPATH,
                     "name the log file: ringhold-log " + command + " LOGFILE", &name, &error)) {
    errors << "ringhold-log: " << error << "\n";
    return 2;
  }
  const std::string shown = VisibleText(name);
  auto unreadable = [&](const platform::IoStatus& status) {
    errors << "ringhold-log: " << shown << ": cannot be read (" << status.Reason() << ")\n";
    return 2;
  };
  LogFileSource source;
  platform::IoStatus status = source.Open(name);
  if (!status.ok()) return unreadable(status);
  LogTally tally;
  status = TallyLog(source, &tally, [&](const LogProblem& problem) {
    errors << "ringhold-log: " << shown << ": line " << problem.line << " is not understood ("
           << problem.why << "): " << ShownProblem(problem) << "\n";
  });
  if (!status.ok()) return unreadable(status);

  const ReportDays days(source, tally, have_since ? since : "", today);
  status = command == "summary" ? WriteSummary(out, name, tally, days, csv, range)
                                : WriteFailures(out, name, source, tally, days, range);
  if (!status.ok()) return unreadable(status);
  if (tally.problems == 0) return 0;
  if (!csv) {
    out << "\n"
        << Plural(tally.problems, "line", "lines")
        << " of the log not understood (named on standard error)\n";
  }
  return 1;
}

}  // namespace tools
