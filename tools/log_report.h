// ringhold-log: the sysop's view of ringhold's activity log. It counts the
// endings of the runs by the log's own status words, overall and per day,
// and lists every run that did not end validated, with the reason of an
// abort from its ERR line. The log is read line by line as the door writes
// it (see verifier/activity_log.h); the caller's field is read back from the
// log's escaped form and shown so that no byte of it can act on a terminal.
//
// A board's log only grows, so it is read as a stream, in pieces of a fixed
// size, and nothing is kept per line: the summary keeps one count per day,
// the failures read the log a second time from the first day they show.
// A line longer than kLongestLogLine is not understood; only its first bytes
// are kept to name it.
//
// Several logs (one a node: node*/ringhold.log) are read one after the
// other, each named by its directory; the reports give each node's counts
// or failures and the whole board's. One log gives the report of one.
//
// The log has no years. Read from its first entry on, a day earlier than
// the one before it starts a new year; a day after the first such New Year
// is shown with the count of New Years after it: 01-02+1. Days therefore
// come in the file in the order of the report.
#ifndef TOOLS_LOG_REPORT_H_
#define TOOLS_LOG_REPORT_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/dos_file.h"
#include "platform/io_status.h"

namespace tools {

// The longest line the log's reader takes, without its CR LF.
constexpr size_t kLongestLogLine = 4096;

// Where the log's bytes come from: the file, or a text in the tests.
class LogSource {
 public:
  virtual ~LogSource() = default;
  // The bytes there are to read (a door appending meanwhile adds whole
  // lines after them).
  virtual uint64_t Size() const = 0;
  // Reads exactly `size` bytes at `offset`.
  virtual platform::IoStatus ReadAt(uint64_t offset, char* data, size_t size) = 0;
};

// The log file, opened through the door's own name lookup.
class LogFileSource : public LogSource {
 public:
  platform::IoStatus Open(const std::string& name);
  uint64_t Size() const override { return size_; }
  platform::IoStatus ReadAt(uint64_t offset, char* data, size_t size) override;
  int fd() const { return file_.fd(); }

 private:
  platform::DosFile file_;
  uint64_t size_ = 0;
};

// A log held in memory.
class LogTextSource : public LogSource {
 public:
  explicit LogTextSource(std::string_view text) : text_(text) {}
  uint64_t Size() const override { return text_.size(); }
  platform::IoStatus ReadAt(uint64_t offset, char* data, size_t size) override;

 private:
  std::string_view text_;
};

// One ending of a run, as the failures list shows it. The texts are valid
// during the call that hands it over.
struct LogOutcome {
  uint64_t line = 0;            // its line in the file, from 1
  int year = 0;                 // New Years since the log's first entry
  std::string_view date, time;  // MM-DD, HH:MM
  std::string_view outcome;     // the status's words: "VALIDATED", "NO CONNECT", ...
  size_t outcome_index = 0;     // its index in LogOutcomes()
  std::string_view caller;      // the caller's field in the log's escaped form
  bool has_error = false;       // an ABORTED entry followed by its ERR line
  std::string_view error;       // that ERR line's reason, in the escaped form
};

// A line that is not understood, with why.
struct LogProblem {
  uint64_t line = 0;
  std::string_view text;  // the line as it is in the file, or its first bytes
  uint64_t length = 0;    // the line's length, without its CR LF
  std::string_view why;
};

// The endings of one day.
struct LogDay {
  int year = 0;                      // New Years since the log's first entry
  std::array<char, 5> date{};        // MM-DD
  std::array<uint64_t, 9> counts{};  // one per outcome, in the order of LogOutcomes
  uint64_t offset = 0;               // where its first ending's line starts
  uint64_t line = 0;                 // that line's number
};

// The most days a tally holds: 90 years of daily use, 3.4 MiB. Only a log
// whose clock went back again and again has more.
constexpr size_t kMostLogDays = 32768;

// What one reading of the whole log found.
struct LogTally {
  std::vector<LogDay> days;  // in file order, which is the order of days
  bool all_days = true;      // false: more days than were held; `days` is empty
  bool any_day = false;      // whether the log has an ending at all
  LogDay last;               // the last day (its counts complete)
  uint64_t header_blocks = 0;
  uint64_t problems = 0;
  int new_years = 0;  // New Years inside the log
};

// Reads the whole log once, counting its endings per day (holding at most
// `most_days` of them), and hands each line that is not understood to
// `problem` as it comes.
platform::IoStatus TallyLog(LogSource& source, LogTally* tally,
                            const std::function<void(const LogProblem&)>& problem,
                            size_t most_days = kMostLogDays);
// Reads the log from `day`'s first line on and hands every ending to
// `outcome`, an ABORTED one with the ERR line after it.
platform::IoStatus ReadOutcomes(LogSource& source, const LogDay& day,
                                const std::function<void(const LogOutcome&)>& outcome);

// A day as the report shows it: MM-DD, with "+N" after the log's first N
// New Years.
std::string DayLabel(int year, std::string_view date);

// Whether `text` is a month and day MM-DD.
bool IsMonthDay(std::string_view text);
// The index of the first day on or after the latest day `month_day` that is
// not after `today` (MM-DD), when the log's last day is taken to be no later
// than today; 0 when that day lies before the log's first day, the number
// of days when it lies after the last.
size_t FirstSince(const LogTally& tally, const std::string& month_day, const std::string& today);
// The range --since `month_day` stands for on `today`, in words: "from 12-25
// last year to today", "from 01-02 to today".
std::string SinceRange(const std::string& month_day, const std::string& today);

// The days a report covers, in order: the tally's own from days[from] on,
// or, when the log had more days than the tally holds, the days from the
// one --since stands for, read again from the log as they come.
class ReportDays {
 public:
  ReportDays(const LogTally& tally, size_t from) : tally_(tally), from_(from) {}
  // From the latest `month_day` up to `today` on (see FirstSince), or every
  // day when `month_day` is empty.
  ReportDays(LogSource& source, const LogTally& tally, const std::string& month_day,
             const std::string& today);
  platform::IoStatus ForEach(const std::function<void(const LogDay&)>& visit) const;

 private:
  const LogTally& tally_;
  size_t from_ = 0;
  LogSource* source_ = nullptr;  // set when the days are read again
  int since_year_ = 0;
  std::string since_;
};

// The count of each outcome in `days`, overall and per day: a text table
// (under the heading line `since`, when not empty), or with `csv` the CSV
// (RFC 4180) tables "outcome,count" and, after an empty line,
// "day,outcome,count". `name` is the log's name as given.
platform::IoStatus WriteSummary(std::ostream& out, const std::string& name, const LogTally& tally,
                                const ReportDays& days, bool csv, const std::string& since = "");
// Every ending of `days` that is not VALIDATED.
platform::IoStatus WriteFailures(std::ostream& out, const std::string& name, LogSource& source,
                                 const LogTally& tally, const ReportDays& days,
                                 const std::string& since = "");

// One node's log in a report of several.
struct NodeReport {
  std::string name;  // its directory as given (see NodeNames)
  LogSource* source;
  const LogTally* tally;
  const ReportDays* days;
};

// The names of several logs in a report: each log's directory as given
// ("node1" for node1/ringhold.log, "." for a name without one); two logs of
// one directory are named by their paths as given.
std::vector<std::string> NodeNames(const std::vector<std::string>& logs);
// The summary of several logs: each node's, as one log's is, under its
// name, then the board's counts ("The board, N nodes: N runs"); with `csv`
// the tables "outcome,count" (the board), "node,outcome,count" and
// "node,day,outcome,count". `since` (when not empty) is the first line of
// the text. A log that cannot be read is named by its index in `failed`.
platform::IoStatus WriteBoardSummary(std::ostream& out, const std::vector<NodeReport>& nodes,
                                     bool csv, const std::string& since, size_t* failed);
// The failures of several logs: a heading line for each node and one for
// the board, then every ending that is not VALIDATED, node by node, each
// row after its node's name.
platform::IoStatus WriteBoardFailures(std::ostream& out, const std::vector<NodeReport>& nodes,
                                      const std::string& since, size_t* failed);

// The whole command line (the arguments after the program name); returns
// the exit code: 0 done, 1 done but lines of the log were not understood
// (they are named on `errors`), 2 bad arguments or a log that cannot be read.
// `clock` tells today's date, from which --since counts back.
int RunLogTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& errors,
               platform::Clock& clock);

}  // namespace tools

#endif  // TOOLS_LOG_REPORT_H_
