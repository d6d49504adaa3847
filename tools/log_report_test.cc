#include "tools/log_report.h"

#include <sstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "testing/scratch_dir.h"
#include "testing/virtual_clock.h"

namespace tools {
namespace {

const std::string kFrame(48, '%');

std::string Header(const std::string& date_time) {
  return "\r\n" + kFrame + "\r\n%%% Ringhold v0.50b Log File % " + date_time + " %%%\r\n" + kFrame +
         "\r\n\r\n";
}

// Two header blocks (the file was begun twice), every ending, an abort
// with its ERR line and one without a caller, names in the log's escaped
// forms and a code page 437 letter, a New Year, a line someone added and an
// ERR line that follows no abort.
const std::string kLog =
    Header("12-29 % 09:00") +                                                           // lines 1-5
    "+ 12-29 09:02 - VALIDATED     - Joe Caller at 5550142\r\n"                         // 6
    "  12-29 10:00 - NOT VALIDATED - Ann Other at 5550199\r\n"                          // 7
    "  12-29 11:00 - NO CONNECT    - Bob Member at 15550111\r\n"                        // 8
    "# 12-30 08:00 - PHONE DUPE    - Cy Newcomer at 703-555-0142\r\n"                   // 9
    "* 12-30 09:00 - USER ABORT    - Dee\\x1B[2J\\r\\n+ 12-30 - VALIDATED     - X\r\n"  // 10
    "  12-30 10:00 - LONG DISTANCE - Eve at 12125550199\r\n"                            // 11
    "  12-31 11:00 - INACTIVITY    - Fay\\\\Back \"Q\"\r\n"                             // 12
    "! 12-31 12:00 - LOST CARRIER  - G\x82rard at 5550100\r\n"                          // 13
    "Joe was here\r\n"                                                                  // 14
    "! 12-31 23:59 - ABORTED       - \r\n"                                              // 15
    "  12-31 23:59 - ERR : valid.txt\r\n" +                                             // 16
    Header("01-02 % 08:00") +                                                           // 17-21
    "+ 01-02 08:05 - VALIDATED     - Hal at 5550123\r\n"                                // 22
    "! 01-02 09:00 - ABORTED       - Ivy at 5550124\r\n"                                // 23
    "  01-02 09:00 - ERR : NO FOSSIL\r\n"                                               // 24
    "  01-03 10:00 - ERR : orphan\r\n";                                                 // 25

TEST(LogReportTest, ReadsEveryEndingOnceAndNamesWhatItCannotRead) {
  const LogContents log = ReadLog(kLog);
  std::vector<std::string> read;
  for (const LogOutcome& o : log.outcomes)
    read.push_back(std::to_string(o.line) + " " + DayLabel(o) + " " + o.time + " " + o.outcome);
  EXPECT_EQ(
      read,
      (std::vector<std::string>{
          "6 12-29 09:02 VALIDATED", "7 12-29 10:00 NOT VALIDATED", "8 12-29 11:00 NO CONNECT",
          "9 12-30 08:00 PHONE DUPE", "10 12-30 09:00 USER ABORT", "11 12-30 10:00 LONG DISTANCE",
          "12 12-31 11:00 INACTIVITY", "13 12-31 12:00 LOST CARRIER", "15 12-31 23:59 ABORTED",
          "22 01-02+1 08:05 VALIDATED", "23 01-02+1 09:00 ABORTED"}));
  EXPECT_EQ(log.header_blocks, 2u);
  EXPECT_EQ(log.new_years, 1);
  // The callers' bytes, read back from the escaped forms.
  EXPECT_EQ(log.outcomes[4].caller, "Dee\x1b[2J\r\n+ 12-30 - VALIDATED     - X");
  EXPECT_EQ(log.outcomes[6].caller, "Fay\\Back \"Q\"");
  EXPECT_EQ(log.outcomes[7].caller, "G\x82rard at 5550100");
  // Each abort carries the reason of the ERR line after it.
  EXPECT_TRUE(log.outcomes[8].has_error);
  EXPECT_EQ(log.outcomes[8].caller, "");
  EXPECT_EQ(log.outcomes[8].error, "valid.txt");
  EXPECT_EQ(log.outcomes[10].error, "NO FOSSIL");
  ASSERT_EQ(log.problems.size(), 2u);
  EXPECT_EQ(log.problems[0].line, 14u);
  EXPECT_EQ(log.problems[0].text, "Joe was here");
  EXPECT_EQ(log.problems[1].line, 25u);
  EXPECT_EQ(log.problems[1].why, "an ERR line with no ABORTED entry before it");
}

TEST(LogReportTest, LinesEndedByLfAloneAndALastLineWithoutItsEnd) {
  const LogContents log = ReadLog(
      "+ 12-29 09:02 - VALIDATED     - Joe\n"
      "  12-29 10:00 - NO CONNECT    - Ann");
  ASSERT_EQ(log.outcomes.size(), 2u);
  EXPECT_EQ(log.outcomes[0].caller, "Joe");
  EXPECT_EQ(log.outcomes[1].caller, "Ann");
  EXPECT_TRUE(log.problems.empty());
}

TEST(LogReportTest, YearsAreCountedFromTheFirstEntry) {
  std::string text;
  for (const char* day : {"11-30", "12-31", "12-31", "01-01", "06-15", "01-01", "01-01"})
    text += std::string("+ ") + day + " 10:00 - VALIDATED     - Joe\r\n";
  std::vector<std::string> days;
  for (const LogOutcome& o : ReadLog(text).outcomes) days.push_back(DayLabel(o));
  EXPECT_EQ(days, (std::vector<std::string>{"11-30", "12-31", "12-31", "01-01+1", "06-15+1",
                                            "01-01+2", "01-01+2"}));
}

TEST(LogReportTest, SinceCountsFromTheLatestSuchDayUpToToday) {
  const LogContents log = ReadLog(kLog);  // 12-29 to 01-02+1
  struct Case {
    const char* since;
    const char* today;
    size_t first;  // index into the outcomes
  } cases[] = {
      {"12-29", "01-03", 0},
      {"12-30", "01-03", 3},
      {"12-31", "01-03", 6},
      {"01-02", "01-03", 9},   // after New Year
      {"01-01", "01-03", 9},   // a day without entries: from the next one that has some
      {"01-03", "01-03", 11},  // today, nothing yet
      {"12-25", "01-03", 0},   // before the log's first day
      {"06-01", "01-03", 0},   // the June before the log
      {"01-02", "01-02", 9},
      // Today is later in the year: the log's last entry, 01-02, is of this
      // year, 12-30 of the year before.
      {"12-30", "03-15", 3},
      {"03-01", "03-15", 11},
      // Today is before the last entry's day in the year: that entry is of
      // last year, and so is the 12-31 after it.
      {"12-31", "01-01", 11},
      {"01-02", "01-01", 9},
      {"01-01", "01-01", 11},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FirstSince(log, c.since, c.today), c.first) << c.since << " on " << c.today;
  EXPECT_EQ(FirstSince(ReadLog(""), "01-01", "01-03"), 0u);
}

TEST(LogReportTest, MonthDays) {
  for (const char* good : {"01-01", "12-31", "02-29"}) EXPECT_TRUE(IsMonthDay(good)) << good;
  for (const char* bad :
       {"", "1-01", "13-01", "00-10", "12-32", "12-00", "12/21", "12-211", "ab-cd"})
    EXPECT_FALSE(IsMonthDay(bad)) << bad;
}

TEST(LogReportTest, SummaryAsText) {
  std::ostringstream out;
  WriteSummary(out, "rh.log", ReadLog(kLog), 0, false);
  EXPECT_EQ(out.str(),
            "rh.log: 11 runs (2 header blocks in the file), 12-29 to 01-02+1\n"
            "(the log has no years: a day earlier than the one before it starts a new year;\n"
            " +N marks the days after the log's first N New Years)\n"
            "\n"
            "VALIDATED           2\n"
            "NOT VALIDATED       1\n"
            "NO CONNECT          1\n"
            "PHONE DUPE          1\n"
            "USER ABORT          1\n"
            "LONG DISTANCE       1\n"
            "INACTIVITY          1\n"
            "LOST CARRIER        1\n"
            "ABORTED             2\n"
            "all                11\n"
            "\n"
            "Per day:\n"
            "12-29    VALIDATED 1, NOT VALIDATED 1, NO CONNECT 1\n"
            "12-30    PHONE DUPE 1, USER ABORT 1, LONG DISTANCE 1\n"
            "12-31    INACTIVITY 1, LOST CARRIER 1, ABORTED 1\n"
            "01-02+1  VALIDATED 1, ABORTED 1\n");
}

TEST(LogReportTest, SummaryAsCsv) {
  const LogContents log = ReadLog(kLog);
  std::ostringstream out;
  WriteSummary(out, "rh.log", log, FirstSince(log, "12-31", "01-03"), true);
  EXPECT_EQ(out.str(),
            "outcome,count\r\n"
            "VALIDATED,1\r\n"
            "NOT VALIDATED,0\r\n"
            "NO CONNECT,0\r\n"
            "PHONE DUPE,0\r\n"
            "USER ABORT,0\r\n"
            "LONG DISTANCE,0\r\n"
            "INACTIVITY,1\r\n"
            "LOST CARRIER,1\r\n"
            "ABORTED,2\r\n"
            "\r\n"
            "day,outcome,count\r\n"
            "12-31,INACTIVITY,1\r\n"
            "12-31,LOST CARRIER,1\r\n"
            "12-31,ABORTED,1\r\n"
            "01-02+1,VALIDATED,1\r\n"
            "01-02+1,ABORTED,1\r\n");
}

TEST(LogReportTest, FailuresShowTheCallerSafelyAndTheReasonOfAnAbort) {
  std::ostringstream out;
  WriteFailures(out, "rh.log", ReadLog(kLog), 0);
  EXPECT_EQ(out.str(),
            "rh.log: 9 runs not VALIDATED of 11, 12-29 to 01-02+1\n"
            "(the log has no years: a day earlier than the one before it starts a new year;\n"
            " +N marks the days after the log's first N New Years)\n"
            "line 7     12-29    10:00  NOT VALIDATED   \"Ann Other at 5550199\"\n"
            "line 8     12-29    11:00  NO CONNECT      \"Bob Member at 15550111\"\n"
            "line 9     12-30    08:00  PHONE DUPE      \"Cy Newcomer at 703-555-0142\"\n"
            "line 10    12-30    09:00  USER ABORT      "
            "\"Dee\\x1B[2J\\x0D\\x0A+ 12-30 - VALIDATED     - X\"\n"
            "line 11    12-30    10:00  LONG DISTANCE   \"Eve at 12125550199\"\n"
            "line 12    12-31    11:00  INACTIVITY      \"Fay\\\\Back \\\"Q\\\"\"\n"
            "line 13    12-31    12:00  LOST CARRIER    \"G\xC3\xA9rard at 5550100\"\n"
            "line 15    12-31    23:59  ABORTED         (no caller named)  ERR : \"valid.txt\"\n"
            "line 23    01-02+1  09:00  ABORTED         \"Ivy at 5550124\"  ERR : \"NO FOSSIL\"\n");
}

TEST(LogReportTest, CommandLine) {
  platform::ScratchDir dir;
  platform::VirtualClock clock({2025, 1, 3, 10, 0, 0, 0});
  const std::string log = dir.File("rh.log");
  dir.Write("rh.log", kLog);
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string out_has, errors_has;
  } cases[] = {
      {{"summary", log}, 1, "rh.log: 11 runs", "line 14 is not understood"},
      {{"summary", "--since", "01-02", log}, 1, "rh.log: 2 runs", "line 25 is not understood"},
      {{"summary", "--csv", log}, 1, "outcome,count\r\n", "\"Joe was here\""},
      {{"failures", "--since=12-31", log}, 1, "4 runs not VALIDATED of 5", ""},
      {{"summary", dir.File("RH.LOG")}, 1, "11 runs", ""},  // a DOS name
      {{"summary", dir.File("none.log")}, 2, "", "none.log: cannot be read (No such file"},
      {{"summary", "--since", "13-01", log}, 2, "", "MM-DD such as 12-21, not \"13-01\""},
      {{"summary", "--since"}, 2, "", "--since needs a day"},
      {{"failures", "--csv", log}, 2, "", "--csv is for the summary"},
      {{"summary", log, log}, 2, "", "one log file at a time"},
      {{"list", log}, 2, "", "unknown command \"list\""},
      {{}, 2, "", "no command given"},
      {{"--help"}, 0, "Usage: ringhold-log summary", ""},
      {{"-V"}, 0, "ringhold-log (Ringhold v0.50b)", ""},
  };
  for (const Case& c : cases) {
    std::ostringstream out, errors;
    EXPECT_EQ(RunLogTool(c.args, out, errors, clock), c.code) << c.args.size() << errors.str();
    EXPECT_NE(out.str().find(c.out_has), std::string::npos) << out.str();
    EXPECT_NE(errors.str().find(c.errors_has), std::string::npos) << errors.str();
  }
  // A log that is all understood.
  dir.Write("ok.log", "+ 12-29 09:02 - VALIDATED     - Joe\r\n");
  std::ostringstream out, errors;
  EXPECT_EQ(RunLogTool({"summary", dir.File("ok.log")}, out, errors, clock), 0);
  EXPECT_EQ(errors.str(), "");
  EXPECT_EQ(out.str().find("not understood"), std::string::npos);
}

}  // namespace
}  // namespace tools
