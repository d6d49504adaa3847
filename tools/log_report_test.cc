#include "tools/log_report.h"

#include <array>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "testing/scratch_dir.h"
#include "testing/virtual_clock.h"
#include "verifier/log_text.h"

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

// What one reading of `text` finds, each problem as "line: why: text".
LogTally Tally(std::string_view text, std::vector<std::string>* problems = nullptr) {
  LogTextSource source(text);
  LogTally tally;
  const platform::IoStatus status = TallyLog(source, &tally, [&](const LogProblem& p) {
    if (problems != nullptr)
      problems->push_back(std::to_string(p.line) + ": " + std::string(p.why) + ": " +
                          std::string(p.text.substr(0, 20)) + " " + std::to_string(p.length));
  });
  EXPECT_TRUE(status.ok()) << status.Reason();
  return tally;
}

// Every ending from `day` on, as "line day time outcome".
std::vector<std::string> Outcomes(std::string_view text, const LogDay& day,
                                  std::vector<std::string>* callers = nullptr) {
  LogTextSource source(text);
  std::vector<std::string> read;
  EXPECT_TRUE(ReadOutcomes(source, day, [&](const LogOutcome& o) {
                read.push_back(std::to_string(o.line) + " " + DayLabel(o.year, o.date) + " " +
                               std::string(o.time) + " " + std::string(o.outcome));
                if (callers != nullptr)
                  callers->push_back(
                      verifier::LogFileBytes(o.caller) +
                      (o.has_error ? "|ERR " + verifier::LogFileBytes(o.error) : ""));
              }).ok());
  return read;
}

std::vector<std::string> DayLabels(const LogTally& tally) {
  std::vector<std::string> days;
  for (const LogDay& day : tally.days) days.push_back(DayLabel(day.year, {day.date.data(), 5}));
  return days;
}

TEST(LogReportTest, ReadsEveryEndingOnceAndNamesWhatItCannotRead) {
  std::vector<std::string> problems, callers;
  const LogTally tally = Tally(kLog, &problems);
  ASSERT_EQ(tally.days.size(), 4u);
  EXPECT_EQ(DayLabels(tally), (std::vector<std::string>{"12-29", "12-30", "12-31", "01-02+1"}));
  EXPECT_EQ(
      Outcomes(kLog, tally.days[0], &callers),
      (std::vector<std::string>{
          "6 12-29 09:02 VALIDATED", "7 12-29 10:00 NOT VALIDATED", "8 12-29 11:00 NO CONNECT",
          "9 12-30 08:00 PHONE DUPE", "10 12-30 09:00 USER ABORT", "11 12-30 10:00 LONG DISTANCE",
          "12 12-31 11:00 INACTIVITY", "13 12-31 12:00 LOST CARRIER", "15 12-31 23:59 ABORTED",
          "22 01-02+1 08:05 VALIDATED", "23 01-02+1 09:00 ABORTED"}));
  EXPECT_EQ(tally.header_blocks, 2u);
  EXPECT_EQ(tally.new_years, 1);
  // Counts per day, in the order of the outcomes.
  EXPECT_EQ(tally.days[1].counts, (std::array<uint64_t, 9>{0, 0, 0, 1, 1, 1, 0, 0, 0}));
  EXPECT_EQ(tally.days[3].counts, (std::array<uint64_t, 9>{1, 0, 0, 0, 0, 0, 0, 0, 1}));
  // Where each day starts, for a second reading from there.
  EXPECT_EQ(tally.days[2].line, 12u);
  EXPECT_EQ(kLog.substr(tally.days[2].offset, 8), "  12-31 ");
  EXPECT_EQ(Outcomes(kLog, tally.days[3]),
            (std::vector<std::string>{"22 01-02+1 08:05 VALIDATED", "23 01-02+1 09:00 ABORTED"}));
  // The callers' bytes, read back from the escaped forms; each abort with
  // the reason of the ERR line after it.
  EXPECT_EQ(callers[4], "Dee\x1b[2J\r\n+ 12-30 - VALIDATED     - X");
  EXPECT_EQ(callers[6], "Fay\\Back \"Q\"");
  EXPECT_EQ(callers[7], "G\x82rard at 5550100");
  EXPECT_EQ(callers[8], "|ERR valid.txt");
  EXPECT_EQ(callers[10], "Ivy at 5550124|ERR NO FOSSIL");
  EXPECT_EQ(tally.problems, 2u);
  EXPECT_EQ(problems,
            (std::vector<std::string>{
                "14: no date and time where an entry has them: Joe was here 12",
                "25: an ERR line with no ABORTED entry before it:   01-03 10:00 - ERR  28"}));
}

TEST(LogReportTest, LinesEndedByLfAloneAndALastLineWithoutItsEnd) {
  const std::string text =
      "+ 12-29 09:02 - VALIDATED     - Joe\n"
      "  12-29 10:00 - NO CONNECT    - Ann";
  std::vector<std::string> problems, callers;
  const LogTally tally = Tally(text, &problems);
  ASSERT_EQ(tally.days.size(), 1u);
  EXPECT_EQ(Outcomes(text, tally.days[0], &callers).size(), 2u);
  EXPECT_EQ(callers, (std::vector<std::string>{"Joe", "Ann"}));
  EXPECT_TRUE(problems.empty());
}

// The log is read in pieces: lines across their edges, and lines longer
// than the reader takes, are each one line.
TEST(LogReportTest, LongLinesAreNamedAndTheRestIsReadOn) {
  const std::string entry = "+ 12-29 09:02 - VALIDATED     - ";
  const std::string longest = entry + std::string(kLongestLogLine - entry.size(), 'x');
  struct Case {
    std::string line;  // without its CR LF
    bool taken;
  } cases[] = {
      {longest, true},
      {longest + "y", false},
      {std::string(3 << 20, 'z'), false},  // 3 MiB, over several pieces
      {entry + std::string(1 << 20, '\r'), false},
  };
  for (const Case& c : cases) {
    std::string text;
    // Enough lines before it that it starts in the middle of a piece.
    for (int i = 0; i < 9000; ++i) text += "  12-28 10:00 - NO CONNECT    - Bob\r\n";
    text += c.line + "\r\n" + "  12-29 10:00 - NO CONNECT    - Ann\r\n" + longest;
    std::vector<std::string> problems;
    const LogTally tally = Tally(text, &problems);
    ASSERT_EQ(tally.days.size(), 2u);
    EXPECT_EQ(tally.days[0].counts[2], 9000u);
    EXPECT_EQ(tally.days[1].counts[0], c.taken ? 2u : 1u) << c.line.size();
    EXPECT_EQ(tally.days[1].counts[2], 1u);
    EXPECT_EQ(tally.days[1].line, c.taken ? 9001u : 9002u);
    if (c.taken) {
      EXPECT_TRUE(problems.empty()) << problems[0];
    } else {
      EXPECT_EQ(problems,
                (std::vector<std::string>{"9001: longer than 4096 bytes: " + c.line.substr(0, 20) +
                                          " " + std::to_string(c.line.size())}));
    }
    EXPECT_EQ(Outcomes(text, tally.days[1]).size(), c.taken ? 3u : 2u);
  }
}

// A source that fails from a place on, as a disk can.
class FailingSource : public LogTextSource {
 public:
  FailingSource(std::string_view text, uint64_t fail_at) : LogTextSource(text), fail_at_(fail_at) {}
  platform::IoStatus ReadAt(uint64_t offset, char* data, size_t size) override {
    if (offset + size > fail_at_) return platform::IoStatus::FromErrno(EIO);
    return LogTextSource::ReadAt(offset, data, size);
  }

 private:
  uint64_t fail_at_;
};

TEST(LogReportTest, AReadThatFailsIsReportedNotTakenForTheEnd) {
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "  12-28 10:00 - NO CONNECT    - Bob\r\n";
  FailingSource source(text, 300000);
  LogTally tally;
  const platform::IoStatus status = TallyLog(source, &tally, [](const LogProblem&) {});
  EXPECT_FALSE(status.ok());
  EXPECT_EQ(status.sys_errno, EIO);
}

TEST(LogReportTest, YearsAreCountedFromTheFirstEntry) {
  std::string text;
  for (const char* day : {"11-30", "12-31", "12-31", "01-01", "06-15", "01-01", "01-01"})
    text += std::string("+ ") + day + " 10:00 - VALIDATED     - Joe\r\n";
  const LogTally tally = Tally(text);
  EXPECT_EQ(DayLabels(tally),
            (std::vector<std::string>{"11-30", "12-31", "01-01+1", "06-15+1", "01-01+2"}));
  EXPECT_EQ(tally.new_years, 2);
  EXPECT_EQ(Outcomes(text, tally.days[2]),
            (std::vector<std::string>{"4 01-01+1 10:00 VALIDATED", "5 06-15+1 10:00 VALIDATED",
                                      "6 01-01+2 10:00 VALIDATED", "7 01-01+2 10:00 VALIDATED"}));
}

TEST(LogReportTest, SinceCountsFromTheLatestSuchDayUpToToday) {
  const LogTally tally = Tally(kLog);  // days 12-29, 12-30, 12-31, 01-02+1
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
  EXPECT_EQ(FirstSince(Tally(""), "01-01", "01-03"), 0u);
}

TEST(LogReportTest, SinceRangeInWords) {
  EXPECT_EQ(SinceRange("12-25", "12-24"), "from 12-25 last year to today");
  EXPECT_EQ(SinceRange("12-20", "12-24"), "from 12-20 to today");
  EXPECT_EQ(SinceRange("12-24", "12-24"), "from 12-24 to today");
  EXPECT_EQ(SinceRange("01-02", "01-01"), "from 01-02 last year to today");
}

TEST(LogReportTest, MonthDays) {
  for (const char* good : {"01-01", "12-31", "02-29"}) EXPECT_TRUE(IsMonthDay(good)) << good;
  for (const char* bad :
       {"", "1-01", "13-01", "00-10", "12-32", "12-00", "12/21", "12-211", "ab-cd"})
    EXPECT_FALSE(IsMonthDay(bad)) << bad;
}

TEST(LogReportTest, SummaryAsText) {
  std::ostringstream out;
  const LogTally tally = Tally(kLog);
  EXPECT_TRUE(WriteSummary(out, "rh.log", tally, ReportDays(tally, 0), false).ok());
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
  const LogTally tally = Tally(kLog);
  std::ostringstream out;
  EXPECT_TRUE(WriteSummary(out, "rh.log", tally,
                           ReportDays(tally, FirstSince(tally, "12-31", "01-03")), true)
                  .ok());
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
  LogTextSource source(kLog);
  const LogTally tally = Tally(kLog);
  EXPECT_TRUE(WriteFailures(out, "rh.log", source, tally, ReportDays(tally, 0)).ok());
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

// A column that its text fills still has a blank after it: a line number
// of seven digits and a day after a hundred New Years, as a second
// reading from a day far into a long log gives them.
TEST(LogReportTest, FailuresKeepTheirColumnsApart) {
  const std::string text =
      "  12-29 10:00 - NO CONNECT    - Ann\r\n"
      "  12-29 11:00 - NO CONNECT    - Bob\r\n";
  LogTally tally;
  LogDay day;
  day.year = 100;
  day.date = {'1', '2', '-', '2', '9'};
  day.counts[2] = 2;
  day.line = 999999;
  tally.days.push_back(day);
  tally.last = day;
  tally.any_day = true;
  tally.new_years = 100;
  LogTextSource source(text);
  std::ostringstream out;
  EXPECT_TRUE(WriteFailures(out, "rh.log", source, tally, ReportDays(tally, 0)).ok());
  EXPECT_NE(out.str().find("\nline 999999 12-29+100 10:00  NO CONNECT      \"Ann\"\n"
                           "line 1000000 12-29+100 11:00  NO CONNECT      \"Bob\"\n"),
            std::string::npos)
      << out.str();
  std::ostringstream summary;
  EXPECT_TRUE(WriteSummary(summary, "rh.log", tally, ReportDays(tally, 0), false).ok());
  EXPECT_NE(summary.str().find("\nPer day:\n12-29+100 NO CONNECT 2\n"), std::string::npos)
      << summary.str();
}

// A log of more days than a tally holds (a clock set back again and
// again) gives the same reports, its days read again from the log.
TEST(LogReportTest, MoreDaysThanATallyHoldsGiveTheSameReports) {
  LogTextSource source(kLog);
  LogTally held, streamed;
  auto none = [](const LogProblem&) {};
  ASSERT_TRUE(TallyLog(source, &held, none).ok());
  ASSERT_TRUE(TallyLog(source, &streamed, none, 2).ok());
  ASSERT_TRUE(held.all_days);
  ASSERT_FALSE(streamed.all_days);
  EXPECT_TRUE(streamed.days.empty());
  EXPECT_EQ(DayLabel(streamed.last.year, {streamed.last.date.data(), 5}), "01-02+1");
  EXPECT_EQ(streamed.last.counts, held.days.back().counts);
  auto reports = [&](const LogTally& tally, const std::string& since, const std::string& today) {
    const ReportDays days(source, tally, since, today);
    std::ostringstream text, csv, failures;
    EXPECT_TRUE(WriteSummary(text, "rh.log", tally, days, false).ok());
    EXPECT_TRUE(WriteSummary(csv, "rh.log", tally, days, true).ok());
    EXPECT_TRUE(WriteFailures(failures, "rh.log", source, tally, days).ok());
    return text.str() + csv.str() + failures.str();
  };
  for (const char* today : {"01-03", "03-15", "01-01"}) {
    for (const char* since :
         {"", "12-25", "12-29", "12-30", "12-31", "01-01", "01-02", "01-03", "06-01"}) {
      const std::string expected = reports(held, since, today);
      EXPECT_EQ(reports(streamed, since, today), expected) << since << " on " << today;
      EXPECT_NE(expected.find("rh.log: "), std::string::npos);
    }
  }
  // Every report of the held tally from the first day is the whole log's.
  EXPECT_NE(reports(held, "", "01-03").find("rh.log: 11 runs"), std::string::npos);
}

TEST(LogReportTest, CommandLine) {
  testing::ScratchDir dir;
  testing::VirtualClock clock({2025, 1, 3, 10, 0, 0, 0});
  const std::string log = dir.File("rh.log");
  dir.Write("rh.log", kLog);
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string out_has, errors_has;
  } cases[] = {
      {{"summary", log}, 1, "rh.log: 11 runs", "line 14 is not understood"},
      {{"summary", "--since", "01-02", log},
       1,
       "rh.log: 2 runs (2 header blocks in the file), 01-02+1 to 01-02+1\n"
       "--since 01-02: from 01-02 to today\n",
       "line 25 is not understood"},
      {{"failures", "--since", "12-31", log},
       1,
       "rh.log: 4 runs not VALIDATED of 5, 12-31 to 01-02+1\n"
       "--since 12-31: from 12-31 last year to today\n",
       ""},
      {{"summary", "--csv", log}, 1, "outcome,count\r\n", "\"Joe was here\""},
      {{"failures", "--since=12-31", log}, 1, "4 runs not VALIDATED of 5", ""},
      {{"summary", dir.File("RH.LOG")}, 1, "11 runs", ""},  // a DOS name
      {{"summary", dir.File("none.log")}, 2, "", "none.log: cannot be read (No such file"},
      {{"summary", "--since", "13-01", log}, 2, "", "MM-DD such as 12-21, not \"13-01\""},
      {{"summary", "--since"}, 2, "", "--since needs a day"},
      {{"failures", "--csv", log}, 2, "", "--csv is for the summary"},
      {{"summary", log, log}, 2, "", "are one file: give each log once"},
      {{"summary", log, dir.File("RH.LOG")}, 2, "", "are one file"},
      {{"failures", log, dir.File("none.log")}, 2, "", "none.log: cannot be read (No such file"},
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
  // A usage error names itself, with one usage line and the way to the help.
  {
    std::ostringstream out, errors;
    EXPECT_EQ(RunLogTool({"summary", "--since"}, out, errors, clock), 2);
    EXPECT_EQ(errors.str(),
              "ringhold-log: --since needs a day, MM-DD\n"
              "Usage: ringhold-log {summary [--csv] | failures} [--since MM-DD] [LOGFILE...]\n"
              "Try \"ringhold-log --help\" for the commands and options.\n");
    EXPECT_EQ(out.str(), "");
  }
  // A line too long for the log: its number, its first bytes, its length.
  {
    dir.Write("long.log", std::string(5000, 'z') + "\r\n+ 12-29 09:02 - VALIDATED     - Joe\r\n");
    std::ostringstream out, errors;
    EXPECT_EQ(RunLogTool({"summary", dir.File("long.log")}, out, errors, clock), 1);
    EXPECT_EQ(errors.str(), "ringhold-log: " + dir.File("long.log") +
                                ": line 1 is not understood (longer than 4096 bytes): \"" +
                                std::string(100, 'z') + "\"... (5000 bytes)\n");
    EXPECT_NE(out.str().find("1 run (0 header blocks in the file), 12-29 to 12-29\n"),
              std::string::npos)
        << out.str();
  }
  // The log's name, given or from rv.cfg, is shown as visible text in the
  // heading and in every error line: no ESC or BEL reaches the terminal.
  {
    const std::string bad = "ESC\x1b]0;owned\x07.log";
    const std::string shown = "ESC\\x1B]0;owned\\x07.log";
    dir.Write(bad, kLog);
    for (const std::string& command : {std::string("summary"), std::string("failures")}) {
      std::ostringstream out, errors;
      EXPECT_EQ(RunLogTool({command, dir.File(bad)}, out, errors, clock), 1);
      EXPECT_EQ(out.str().find(dir.File("") + shown + ": "), 0u) << out.str();
      EXPECT_NE(errors.str().find("ringhold-log: " + dir.File("") + shown + ": line 14 "),
                std::string::npos)
          << errors.str();
      EXPECT_EQ((out.str() + errors.str()).find_first_of("\x1b\x07"), std::string::npos);
    }
    std::ostringstream out, errors;
    EXPECT_EQ(RunLogTool({"summary", dir.File("no" + bad)}, out, errors, clock), 2);
    EXPECT_EQ(errors.str(), "ringhold-log: " + dir.File("no") + shown +
                                ": cannot be read (No such file or directory)\n");
  }
  // A log that is all understood.
  dir.Write("ok.log", "+ 12-29 09:02 - VALIDATED     - Joe\r\n");
  std::ostringstream out, errors;
  EXPECT_EQ(RunLogTool({"summary", dir.File("ok.log")}, out, errors, clock), 0);
  EXPECT_EQ(errors.str(), "");
  EXPECT_EQ(out.str().find("not understood"), std::string::npos);
}

// One log given, alone, gives the reports of one log, byte for byte as
// they were before several logs could be given.
TEST(LogReportTest, OneLogGivesTheReportsOfOneLog) {
  testing::ScratchDir dir;
  testing::VirtualClock clock({2025, 1, 3, 10, 0, 0, 0});
  dir.Write("rh.log", kLog);
  const std::string log = dir.File("rh.log");
  auto run = [&](const std::vector<std::string>& args) {
    std::ostringstream out, errors;
    EXPECT_EQ(RunLogTool(args, out, errors, clock), 1);
    EXPECT_EQ(errors.str(),
              "ringhold-log: " + log +
                  ": line 14 is not understood (no date and time where an entry has them): "
                  "\"Joe was here\"\n"
                  "ringhold-log: " +
                  log +
                  ": line 25 is not understood (an ERR line with no ABORTED entry before it): "
                  "\"  01-03 10:00 - ERR : orphan\"\n");
    return out.str();
  };
  const std::string trailer = "\n2 lines of the log not understood (named on standard error)\n";
  EXPECT_EQ(run({"summary", log}),
            log +
                ": 11 runs (2 header blocks in the file), 12-29 to 01-02+1\n"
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
                "01-02+1  VALIDATED 1, ABORTED 1\n" +
                trailer);
  EXPECT_EQ(run({"summary", "--csv", "--since", "12-31", log}),
            "outcome,count\r\nVALIDATED,1\r\nNOT VALIDATED,0\r\nNO CONNECT,0\r\nPHONE DUPE,0\r\n"
            "USER ABORT,0\r\nLONG DISTANCE,0\r\nINACTIVITY,1\r\nLOST CARRIER,1\r\nABORTED,2\r\n"
            "\r\nday,outcome,count\r\n12-31,INACTIVITY,1\r\n12-31,LOST CARRIER,1\r\n"
            "12-31,ABORTED,1\r\n01-02+1,VALIDATED,1\r\n01-02+1,ABORTED,1\r\n");
  EXPECT_EQ(
      run({"failures", "--since", "12-31", log}),
      log +
          ": 4 runs not VALIDATED of 5, 12-31 to 01-02+1\n"
          "--since 12-31: from 12-31 last year to today\n"
          "(the log has no years: a day earlier than the one before it starts a new year;\n"
          " +N marks the days after the log's first N New Years)\n"
          "line 12    12-31    11:00  INACTIVITY      \"Fay\\\\Back \\\"Q\\\"\"\n"
          "line 13    12-31    12:00  LOST CARRIER    \"G\xC3\xA9rard at 5550100\"\n"
          "line 15    12-31    23:59  ABORTED         (no caller named)  ERR : \"valid.txt\"\n"
          "line 23    01-02+1  09:00  ABORTED         \"Ivy at 5550124\"  ERR : \"NO FOSSIL\"\n" +
          trailer);
}

TEST(LogReportTest, NodesAreNamedByTheirDirectories) {
  EXPECT_EQ(NodeNames({"node1/ringhold.log", "/var/lib/bbs/node2/ringhold.log", "node3//rh.log",
                       "ringhold.log", "/ringhold.log"}),
            (std::vector<std::string>{"node1", "/var/lib/bbs/node2", "node3", ".", "/"}));
  // Two logs of one directory are told apart by their paths.
  EXPECT_EQ(NodeNames({"node1/ringhold.log", "node1/old.log", "node2/ringhold.log"}),
            (std::vector<std::string>{"node1/ringhold.log", "node1/old.log", "node2"}));
}

// Three nodes' logs: node1 the test log, node2 a day of two endings, node3
// an empty log.
const std::string kNode2 =
    "+ 01-02 10:00 - VALIDATED     - Kim at 5550111\r\n"
    "! 01-02 11:00 - ABORTED       - \r\n"
    "  01-02 11:00 - ERR : NO FOSSIL\r\n";

struct Board {
  explicit Board(size_t most_days = kMostLogDays)
      : sources{LogTextSource(kLog), LogTextSource(kNode2), LogTextSource("")} {
    for (size_t n = 0; n < 3; ++n) {
      EXPECT_TRUE(TallyLog(
                      sources[n], &tallies[n], [](const LogProblem&) {}, most_days)
                      .ok());
      days.push_back(std::make_unique<ReportDays>(sources[n], tallies[n], "", "01-03"));
      nodes.push_back({names[n], &sources[n], &tallies[n], days.back().get()});
    }
  }
  std::string Summary(bool csv) {
    std::ostringstream out;
    size_t failed = 9;
    EXPECT_TRUE(WriteBoardSummary(out, nodes, csv, "", &failed).ok());
    return out.str();
  }
  std::string Failures() {
    std::ostringstream out;
    size_t failed = 9;
    EXPECT_TRUE(WriteBoardFailures(out, nodes, "", &failed).ok());
    return out.str();
  }
  std::array<LogTextSource, 3> sources;
  std::array<LogTally, 3> tallies;
  std::array<std::string, 3> names = {"node1", "/bbs/node2", "node3"};
  std::vector<std::unique_ptr<ReportDays>> days;
  std::vector<NodeReport> nodes;
};

TEST(LogReportTest, SeveralLogsGiveEachNodeAndTheBoard) {
  Board board;
  const std::string summary = board.Summary(false);
  // Each node's summary as one log's, under its name, then the board's.
  std::ostringstream node1;
  WriteSummary(node1, "node1", board.tallies[0], *board.days[0], false);
  EXPECT_EQ(summary.find(node1.str() + "\n/bbs/node2: 2 runs (0 header blocks in the file), "
                                       "01-02 to 01-02\n"),
            0u)
      << summary;
  EXPECT_NE(summary.find("\nnode3: 0 runs (0 header blocks in the file)\n"), std::string::npos);
  EXPECT_TRUE(
      summary.ends_with("\nThe board, 3 nodes: 13 runs\n"
                        "\n"
                        "VALIDATED           3\n"
                        "NOT VALIDATED       1\n"
                        "NO CONNECT          1\n"
                        "PHONE DUPE          1\n"
                        "USER ABORT          1\n"
                        "LONG DISTANCE       1\n"
                        "INACTIVITY          1\n"
                        "LOST CARRIER        1\n"
                        "ABORTED             3\n"
                        "all                13\n"))
      << summary;

  EXPECT_EQ(
      board.Summary(true),
      "outcome,count\r\nVALIDATED,3\r\nNOT VALIDATED,1\r\nNO CONNECT,1\r\nPHONE DUPE,1\r\n"
      "USER ABORT,1\r\nLONG DISTANCE,1\r\nINACTIVITY,1\r\nLOST CARRIER,1\r\nABORTED,3\r\n"
      "\r\nnode,outcome,count\r\n"
      "node1,VALIDATED,2\r\nnode1,NOT VALIDATED,1\r\nnode1,NO CONNECT,1\r\n"
      "node1,PHONE DUPE,1\r\nnode1,USER ABORT,1\r\nnode1,LONG DISTANCE,1\r\n"
      "node1,INACTIVITY,1\r\nnode1,LOST CARRIER,1\r\nnode1,ABORTED,2\r\n"
      "/bbs/node2,VALIDATED,1\r\n/bbs/node2,NOT VALIDATED,0\r\n/bbs/node2,NO CONNECT,0\r\n"
      "/bbs/node2,PHONE DUPE,0\r\n/bbs/node2,USER ABORT,0\r\n/bbs/node2,LONG DISTANCE,0\r\n"
      "/bbs/node2,INACTIVITY,0\r\n/bbs/node2,LOST CARRIER,0\r\n/bbs/node2,ABORTED,1\r\n"
      "node3,VALIDATED,0\r\nnode3,NOT VALIDATED,0\r\nnode3,NO CONNECT,0\r\n"
      "node3,PHONE DUPE,0\r\nnode3,USER ABORT,0\r\nnode3,LONG DISTANCE,0\r\n"
      "node3,INACTIVITY,0\r\nnode3,LOST CARRIER,0\r\nnode3,ABORTED,0\r\n"
      "\r\nnode,day,outcome,count\r\n"
      "node1,12-29,VALIDATED,1\r\nnode1,12-29,NOT VALIDATED,1\r\nnode1,12-29,NO CONNECT,1\r\n"
      "node1,12-30,PHONE DUPE,1\r\nnode1,12-30,USER ABORT,1\r\nnode1,12-30,LONG DISTANCE,1\r\n"
      "node1,12-31,INACTIVITY,1\r\nnode1,12-31,LOST CARRIER,1\r\nnode1,12-31,ABORTED,1\r\n"
      "node1,01-02+1,VALIDATED,1\r\nnode1,01-02+1,ABORTED,1\r\n"
      "/bbs/node2,01-02,VALIDATED,1\r\n/bbs/node2,01-02,ABORTED,1\r\n");

  // Each node's heading, the board's, then each failure after its node.
  EXPECT_EQ(
      board.Failures(),
      "node1: 9 runs not VALIDATED of 11, 12-29 to 01-02+1\n"
      "(the log has no years: a day earlier than the one before it starts a new year;\n"
      " +N marks the days after the log's first N New Years)\n"
      "/bbs/node2: 1 run not VALIDATED of 2, 01-02 to 01-02\n"
      "node3: 0 runs not VALIDATED of 0\n"
      "The board, 3 nodes: 10 runs not VALIDATED of 13\n"
      "\n"
      "node1       line 7     12-29    10:00  NOT VALIDATED   \"Ann Other at 5550199\"\n"
      "node1       line 8     12-29    11:00  NO CONNECT      \"Bob Member at 15550111\"\n"
      "node1       line 9     12-30    08:00  PHONE DUPE      \"Cy Newcomer at 703-555-0142\"\n"
      "node1       line 10    12-30    09:00  USER ABORT      "
      "\"Dee\\x1B[2J\\x0D\\x0A+ 12-30 - VALIDATED     - X\"\n"
      "node1       line 11    12-30    10:00  LONG DISTANCE   \"Eve at 12125550199\"\n"
      "node1       line 12    12-31    11:00  INACTIVITY      \"Fay\\\\Back \\\"Q\\\"\"\n"
      "node1       line 13    12-31    12:00  LOST CARRIER    \"G\xC3\xA9rard at 5550100\"\n"
      "node1       line 15    12-31    23:59  ABORTED         (no caller named)  ERR : "
      "\"valid.txt\"\n"
      "node1       line 23    01-02+1  09:00  ABORTED         \"Ivy at 5550124\"  ERR : "
      "\"NO FOSSIL\"\n"
      "/bbs/node2  line 2     01-02    11:00  ABORTED         (no caller named)  ERR : "
      "\"NO FOSSIL\"\n");
}

// A node's name is a directory the sysop typed: shown as visible text in
// every report, and in the CSV never a cell a spreadsheet would run.
TEST(LogReportTest, NodeNamesAreShownAsVisibleText) {
  Board board;
  board.nodes[1].name = "=bbs\x1b]0;x\x07";
  const std::string shown = "=bbs\\x1B]0;x\\x07";
  const std::string text = board.Summary(false) + board.Failures();
  EXPECT_NE(text.find("\n" + shown + ": 2 runs (0 header blocks"), std::string::npos) << text;
  EXPECT_NE(text.find("\n" + shown + "  line 2 "), std::string::npos) << text;
  const std::string csv = board.Summary(true);
  EXPECT_NE(csv.find("\r\n'" + shown + ",ABORTED,1\r\n"), std::string::npos) << csv;
  EXPECT_NE(csv.find("\r\n'" + shown + ",01-02,ABORTED,1\r\n"), std::string::npos) << csv;
  EXPECT_EQ((text + csv).find_first_of("\x1b\x07"), std::string::npos);
}

// Logs of more days than their tallies hold give the same reports, their
// days read again from each log.
TEST(LogReportTest, SeveralLogsOfMoreDaysThanHeldGiveTheSameReports) {
  Board held, streamed(1);
  ASSERT_FALSE(streamed.tallies[0].all_days);
  EXPECT_EQ(streamed.Summary(false), held.Summary(false));
  EXPECT_EQ(streamed.Summary(true), held.Summary(true));
  EXPECT_EQ(streamed.Failures(), held.Failures());
}

// The command line: several logs, each named by its directory; a line not
// understood is named with its log, and counted for all of them.
TEST(LogReportTest, SeveralLogsOnTheCommandLine) {
  testing::ScratchDir dir;
  testing::VirtualClock clock({2025, 1, 3, 10, 0, 0, 0});
  std::filesystem::create_directory(dir.File("node1"));
  std::filesystem::create_directory(dir.File("node2"));
  dir.Write("node1/ringhold.log", kLog);
  dir.Write("node2/ringhold.log", kNode2 + "stray\r\n");
  const std::vector<std::string> logs = {dir.File("node1/ringhold.log"),
                                         dir.File("node2/ringhold.log")};
  std::ostringstream out, errors;
  EXPECT_EQ(RunLogTool({"summary", "--since", "01-02", logs[0], logs[1]}, out, errors, clock), 1);
  EXPECT_EQ(out.str().find("--since 01-02: from 01-02 to today\n\n" + dir.File("node1") +
                           ": 2 runs (2 header blocks in the file), 01-02+1 to 01-02+1\n"),
            0u)
      << out.str();
  EXPECT_NE(out.str().find("\nThe board, 2 nodes: 4 runs\n"), std::string::npos) << out.str();
  EXPECT_TRUE(
      out.str().ends_with("\n3 lines of the logs not understood (named on standard error)\n"))
      << out.str();
  EXPECT_NE(errors.str().find("ringhold-log: " + logs[0] + ": line 14 is not understood"),
            std::string::npos);
  EXPECT_NE(errors.str().find("ringhold-log: " + logs[1] + ": line 4 is not understood"),
            std::string::npos)
      << errors.str();
  std::ostringstream failures, failure_errors;
  EXPECT_EQ(RunLogTool({"failures", logs[1], logs[0]}, failures, failure_errors, clock), 1);
  EXPECT_NE(failures.str().find("\n" + dir.File("node2") + "  line 2 "), std::string::npos)
      << failures.str();
}

}  // namespace
}  // namespace tools
