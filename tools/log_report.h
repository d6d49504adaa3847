// ringhold-log: the sysop's view of ringhold's activity log. It counts the
// endings of the runs by the log's own status words, overall and per day,
// and lists every run that did not end validated, with the reason of an
// abort from its ERR line. The log is read line by line as the door writes
// it (see verifier/activity_log.h); the caller's field is read back from the
// log's escaped form and shown so that no byte of it can act on a terminal.
//
// The log has no years. Read from its first entry on, a day earlier than
// the one before it starts a new year; a day after the first such New Year
// is shown with the count of New Years after it: 01-02+1.
#ifndef TOOLS_LOG_REPORT_H_
#define TOOLS_LOG_REPORT_H_

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"

namespace tools {

// One ending of a run.
struct LogOutcome {
  uint64_t line = 0;       // its line in the file, from 1
  int year = 0;            // New Years since the log's first entry
  std::string date, time;  // MM-DD, HH:MM
  std::string outcome;     // the status's words: "VALIDATED", "NO CONNECT", ...
  std::string caller;      // the caller's field (name, " at ", number), bytes as the door had them
  bool has_error = false;  // an ABORTED entry followed by its ERR line
  std::string error;       // that ERR line's reason, bytes as the door had them
};

// A line that is not understood, with why.
struct LogProblem {
  uint64_t line = 0;
  std::string text;  // the line as it is in the file
  std::string why;
};

struct LogContents {
  std::vector<LogOutcome> outcomes;  // in file order
  std::vector<LogProblem> problems;
  uint64_t header_blocks = 0;
  int new_years = 0;  // New Years inside the log
};

// Reads the log file's text: lines ended by CR LF (or LF alone).
LogContents ReadLog(std::string_view text);

// The day of an outcome as the report shows it: MM-DD, with "+N" after the
// log's first N New Years.
std::string DayLabel(const LogOutcome& outcome);

// Whether `text` is a month and day MM-DD.
bool IsMonthDay(std::string_view text);
// The index of the first outcome on or after the latest day `month_day`
// that is not after `today` (MM-DD), when the log's last outcome is taken
// to be no later than today; 0 when that day lies before the log's first
// outcome, the number of outcomes when it lies after the last.
size_t FirstSince(const LogContents& contents, const std::string& month_day,
                  const std::string& today);

// The count of each outcome from outcomes[from] on, overall and per day: a
// text table, or with `csv` the CSV (RFC 4180) tables "outcome,count" and,
// after an empty line, "day,outcome,count".
void WriteSummary(std::ostream& out, const std::string& name, const LogContents& contents,
                  size_t from, bool csv);
// Every outcome from outcomes[from] on that is not VALIDATED.
void WriteFailures(std::ostream& out, const std::string& name, const LogContents& contents,
                   size_t from);

// The whole command line (the arguments after the program name); returns
// the exit code: 0 done, 1 done but lines of the log were not understood
// (they are named on `errors`), 2 bad arguments or a log that cannot be read.
// `clock` tells today's date, from which --since counts back.
int RunLogTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& errors,
               platform::Clock& clock);

}  // namespace tools

#endif  // TOOLS_LOG_REPORT_H_
