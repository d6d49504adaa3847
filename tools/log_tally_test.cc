#include "tools/log_tally.h"

#include <string>

#include "gtest/gtest.h"
#include "testing/log_fixtures.h"

namespace tools {
namespace {

using fakes::kActivityLog;
using fakes::TallyOf;

TEST(LogTallyTest, SinceCountsFromTheLatestSuchDayUpToToday) {
  const LogTally tally = TallyOf(kActivityLog);  // days 12-29, 12-30, 12-31, 01-02+1
  struct Case {
    const char* since;
    const char* today;
    size_t first;  // index into the days
  } cases[] = {
      {"12-29", "01-03", 0},
      {"12-30", "01-03", 1},
      {"12-31", "01-03", 2},
      {"01-02", "01-03", 3},  // after New Year
      {"01-01", "01-03", 3},  // a day without entries: from the next one that has some
      {"01-03", "01-03", 4},  // today, nothing yet
      {"12-25", "01-03", 0},  // before the log's first day
      {"06-01", "01-03", 0},  // the June before the log
      {"01-02", "01-02", 3},
      // Today is later in the year: the log's last entry, 01-02, is of this
      // year, 12-30 of the year before.
      {"12-30", "03-15", 1},
      {"03-01", "03-15", 4},
      // Today is before the last entry's day in the year: that entry is of
      // last year, and so is the 12-31 after it.
      {"12-31", "01-01", 4},
      {"01-02", "01-01", 3},
      {"01-01", "01-01", 4},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FirstSince(tally, c.since, c.today), c.first) << c.since << " on " << c.today;
  EXPECT_EQ(FirstSince(TallyOf(""), "01-01", "01-03"), 0u);
}

TEST(LogTallyTest, SinceRangeInWords) {
  EXPECT_EQ(SinceRange("12-25", "12-24"), "from 12-25 last year to today");
  EXPECT_EQ(SinceRange("12-20", "12-24"), "from 12-20 to today");
  EXPECT_EQ(SinceRange("12-24", "12-24"), "from 12-24 to today");
  EXPECT_EQ(SinceRange("01-02", "01-01"), "from 01-02 last year to today");
}

TEST(LogTallyTest, MonthDays) {
  for (const char* good : {"01-01", "12-31", "02-29"}) EXPECT_TRUE(IsMonthDay(good)) << good;
  for (const char* bad :
       {"", "1-01", "13-01", "00-10", "12-32", "12-00", "12/21", "12-211", "ab-cd"})
    EXPECT_FALSE(IsMonthDay(bad)) << bad;
}

}  // namespace
}  // namespace tools
