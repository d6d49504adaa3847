/*
 * Turns the log's lines into outcome counts per day, and hands those days back to a report.
 * TallyLog and ReportDays::ForEach send lines through the same chain of LogLines, ReadLogLine and
 * DayCounts, so a second reading splits the days by the same rules as the first. TallyLog has to
 * run first: its tally settles which year --since means, and whether a report takes its days from
 * memory or from the log again. Days are ordered by their count of New Years first and their MM-DD
 * text second.
 */
#include "tools/log_tally.h"

#include <algorithm>
#include <utility>

#include "verifier/activity_log.h"

namespace tools {

namespace {

using verifier::LogLine;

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
    // Nothing is sorted or looked up: a day ends at the first entry with another date, so entries
    // of 12-30, 12-31 and 12-31 give two days with totals of 1 and 2.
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
    // any_ stays set for TallyLog to read afterwards, so a second Finish would hand the last day
    // over again.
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
  // With a last day of 01-02 in year 1 and today 01-03, --since 12-30 gives 1 + 0 - 1 = year 0. On
  // 01-01 that last day must be of last year, so --since 12-31 gives 1 + 1 - 1 = year 1.
  const int since_back = month_day <= today ? 0 : 1;
  return last.year + last_back - since_back;
}

bool Before(const LogDay& day, int year, const std::string& month_day) {
  return day.year < year || (day.year == year && DateOf(day) < month_day);
}

}  // namespace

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
    // The swap gives the memory back, where clear() would keep the capacity.
    std::vector<LogDay>().swap(tally->days);
  });
  bool after_abort = false;  // the line before is an ABORTED entry
  auto report = [&](std::string_view why) {
    ++tally->problems;
    problem({lines.number(), lines.line(), lines.length(), why});
  };
  while (lines.Next()) {
    // The flag is taken and cleared before the line is looked at, so an ERR line counts as the
    // abort's reason only directly after the entry; even an empty line between them breaks the
    // pair.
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
        after_abort = read.outcome_index == kAbortedOutcome;
        break;
      case LogLine::Kind::kUnknown:
        report(read.rest);
        break;
    }
  }
  // Done even when reading stopped on an error, so the tally may then be partial and the caller
  // must look at the status first.
  days.Finish();
  tally->any_day = days.any();
  return lines.status();
}

bool IsMonthDay(std::string_view text) {
  auto two = [&](size_t at, int low, int high) {
    if (text[at] < '0' || text[at] > '9' || text[at + 1] < '0' || text[at + 1] > '9') return false;
    const int value = (text[at] - '0') * 10 + (text[at + 1] - '0');
    return value >= low && value <= high;
  };
  // The size is tested first because `two` indexes the text without a check of its own.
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
    // Days are dropped here and not while reading, because the year count depends on having seen
    // every earlier date.
    if (since_.empty() || !Before(day, since_year_, since_)) visit(day);
  });
  LogLines lines(*source_, 0, 1);
  while (lines.Next()) {
    if (lines.length() > kLongestLogLine) continue;
    const LogLine read = verifier::ReadLogLine(lines.line());
    if (read.kind == LogLine::Kind::kEntry) days.Add(read, lines.start(), lines.number());
  }
  // On a failed reading the unfinished day is held back, though earlier days have already been
  // visited.
  if (!lines.status().ok()) return lines.status();
  days.Finish();
  return platform::IoStatus::Ok();
}

}  // namespace tools
