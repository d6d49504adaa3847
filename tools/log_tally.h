// ringhold-log's tally of the activity log: the endings of the runs counted
// per day by the log's own status words in one reading of the whole log,
// with the lines it does not understand, and the days a report covers
// (all, or those from the day --since names).
//
// The tally keeps one count per day up to kMostLogDays; a log of more days
// has its days read again from it, as they come, by each report.
#ifndef TOOLS_LOG_TALLY_H_
#define TOOLS_LOG_TALLY_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/io_status.h"
#include "tools/log_reader.h"

namespace tools {

// A line that is not understood, with why.
struct LogProblem {
  uint64_t line = 0;
  std::string_view text;  // the line as it is in the file, or its first bytes
  uint64_t length = 0;    // the line's length, without its CR LF
  std::string_view why;
};

// The endings of one day, and where it starts in the log.
struct LogDay : LogDayStart {
  std::array<uint64_t, kLogOutcomeCount> counts{};  // one per outcome, in the order of LogOutcomes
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
  // Hands each day to `visit`, in order; fails only when the log is read
  // again and cannot be.
  platform::IoStatus ForEach(const std::function<void(const LogDay&)>& visit) const;

 private:
  const LogTally& tally_;
  size_t from_ = 0;
  LogSource* source_ = nullptr;  // set when the days are read again
  int since_year_ = 0;
  std::string since_;
};

}  // namespace tools

#endif  // TOOLS_LOG_TALLY_H_
