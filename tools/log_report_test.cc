/*
 * Checks the reports against exact text, mostly whole outputs, so a changed blank or line end
 * fails a test. The tallies come from fixture logs, from one built by hand, or from TallyLog with
 * a low day limit, which leaves the days to be read again from the log. Held and reread days must
 * give equal reports. Board sets up three logs with their tallies, days and nodes for the tests of
 * several logs.
 */
#include "tools/log_report.h"

#include <array>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "testing/log_fixtures.h"

namespace tools {
namespace {

using fakes::kActivityLog;
using fakes::kNodeLog;
using fakes::TallyOf;

// The fixture's expected summary starts right after the log's name, so the test puts the name in
// front. ReportDays(tally, 0) starts at the first day held.
TEST(LogReportTest, SummaryAsText) {
  std::ostringstream out;
  const LogTally tally = TallyOf(kActivityLog);
  EXPECT_TRUE(WriteSummary(out, "rh.log", tally, ReportDays(tally, 0), false).ok());
  EXPECT_EQ(out.str(), "rh.log" + std::string(fakes::kActivityLogSummary));
}

TEST(LogReportTest, SummaryAsCsv) {
  // The range from 12-31 leaves five of the log's eleven runs: three on 12-31 and two on 01-02+1.
  // The first table keeps its zero rows while the day table drops them, and neither the log's name
  // nor the New Year note appears in CSV.
  const LogTally tally = TallyOf(kActivityLog);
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
  // The tally is not enough here: the callers and ERR texts are read again from this source.
  LogTextSource source(kActivityLog);
  const LogTally tally = TallyOf(kActivityLog);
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
  // Two lines are enough, since the tally below places them far into a long log.
  const std::string text =
      "  12-29 10:00 - NO CONNECT    - Ann\r\n"
      "  12-29 11:00 - NO CONNECT    - Bob\r\n";
  LogTally tally;
  LogDay day;
  day.year = 100;
  day.date = {'1', '2', '-', '2', '9'};
  // Index 2 is NO CONNECT, the third outcome in the reports' order. The count matches the two
  // lines of the text and has to be above zero, or WriteFailures would stop after its heading.
  day.counts[2] = 2;
  // The reading numbers its lines from here, so the two rows are 999999 and 1000000, one on each
  // side of the seventh digit.
  day.line = 999999;
  tally.days.push_back(day);
  // The heading takes the end of its range from `last`, so a tally made by hand has to set it as
  // well as `days`.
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
  // The day's label is 9 characters, the full width of its column, and is still followed by a
  // blank.
  EXPECT_NE(summary.str().find("\nPer day:\n12-29+100 NO CONNECT 2\n"), std::string::npos)
      << summary.str();
}

// A log of more days than a tally holds (a clock set back again and
// again) gives the same reports, its days read again from the log.
TEST(LogReportTest, MoreDaysThanATallyHoldsGiveTheSameReports) {
  LogTextSource source(kActivityLog);
  LogTally held, streamed;
  // The problems TallyLog reports are ignored; this test is about the days.
  auto none = [](const LogProblem&) {};
  ASSERT_TRUE(TallyLog(source, &held, none).ok());
  // The log has four days, 12-29, 12-30, 12-31 and 01-02, so a limit of 2 is passed.
  ASSERT_TRUE(TallyLog(source, &streamed, none, 2).ok());
  // These checks make sure that the two tallies really differ in kind; without them the
  // comparisons below could pass with both holding their days.
  ASSERT_TRUE(held.all_days);
  ASSERT_FALSE(streamed.all_days);
  EXPECT_TRUE(streamed.days.empty());
  // The last day and its counts are kept even when the list of days is given up, because headings
  // need them.
  EXPECT_EQ(DayLabel(streamed.last.year, {streamed.last.date.data(), 5}), "01-02+1");
  EXPECT_EQ(streamed.last.counts, held.days.back().counts);
  // ReportDays gets the source as well as the tally, so it can fetch days that the tally lacks.
  // All three reports share one ReportDays, which must therefore bear being walked several times.
  auto reports = [&](const LogTally& tally, const std::string& since, const std::string& today) {
    const ReportDays days(source, tally, since, today);
    std::ostringstream text, csv, failures;
    EXPECT_TRUE(WriteSummary(text, "rh.log", tally, days, false).ok());
    EXPECT_TRUE(WriteSummary(csv, "rh.log", tally, days, true).ok());
    EXPECT_TRUE(WriteFailures(failures, "rh.log", source, tally, days).ok());
    return text.str() + csv.str() + failures.str();
  };
  // The pairs take in no start day, days the log has, a day before its first (12-25), one in the
  // gap between two (01-01) and days after its last. Today's date varies too, since a start day is
  // given without a year.
  for (const char* today : {"01-03", "03-15", "01-01"}) {
    for (const char* since :
         {"", "12-25", "12-29", "12-30", "12-31", "01-01", "01-02", "01-03", "06-01"}) {
      const std::string expected = reports(held, since, today);
      EXPECT_EQ(reports(streamed, since, today), expected) << since << " on " << today;
      // Two empty strings would also be equal. The heading is written even when the range has no
      // days, so finding it proves that there was something to compare.
      EXPECT_NE(expected.find("rh.log: "), std::string::npos);
    }
  }
  // Every report of the held tally from the first day is the whole log's.
  EXPECT_NE(reports(held, "", "01-03").find("rh.log: 11 runs"), std::string::npos);
}

TEST(LogReportTest, NodesAreNamedByTheirDirectories) {
  // The cases are a plain directory, an absolute path, a doubled slash dropped whole, a name
  // without a directory, and a file in the root, which gives "/" and not an empty name.
  EXPECT_EQ(NodeNames({"node1/ringhold.log", "/var/lib/bbs/node2/ringhold.log", "node3//rh.log",
                       "ringhold.log", "/ringhold.log"}),
            (std::vector<std::string>{"node1", "/var/lib/bbs/node2", "node3", ".", "/"}));
  // Two logs of one directory are told apart by their paths.
  EXPECT_EQ(NodeNames({"node1/ringhold.log", "node1/old.log", "node2/ringhold.log"}),
            (std::vector<std::string>{"node1/ringhold.log", "node1/old.log", "node2"}));
}

// Three nodes' logs: node1 the test log, node2 a day of two endings, node3
// an empty log.
struct Board {
  // `most_days` is passed on to TallyLog for all three logs; a low value makes a log with more
  // days be read again for its reports.
  explicit Board(size_t most_days = kMostLogDays)
      : sources{LogTextSource(kActivityLog), LogTextSource(kNodeLog), LogTextSource("")} {
    // The expectations run inside the constructor, so a log that can't be tallied fails the test
    // that built the board.
    for (size_t n = 0; n < 3; ++n) {
      EXPECT_TRUE(TallyLog(
                      sources[n], &tallies[n], [](const LogProblem&) {}, most_days)
                      .ok());
      // Held by pointer so that its address stays the same as the vector grows; `nodes` keeps that
      // address.
      days.push_back(std::make_unique<ReportDays>(sources[n], tallies[n], "", "01-03"));
      // A node points into this board's own arrays, so a Board has to stay where it was built. The
      // name is a copy, which lets a test change it in `nodes` alone.
      nodes.push_back({names[n], &sources[n], &tallies[n], days.back().get()});
    }
  }
  std::string Summary(bool csv) {
    std::ostringstream out;
    // 9 is no index of the three nodes.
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
  // Declared before `days`, and so destroyed after them: the ReportDays are made from these
  // sources and tallies.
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
  // The expected section is made by WriteSummary itself, which ties a node's part of the board
  // report to the report of a single log.
  WriteSummary(node1, "node1", board.tallies[0], *board.days[0], false);
  EXPECT_EQ(summary.find(node1.str() + "\n/bbs/node2: 2 runs (0 header blocks in the file), "
                                       "01-02 to 01-02\n"),
            0u)
      << summary;
  // An empty log still gets its heading, with no range of days after it.
  EXPECT_NE(summary.find("\nnode3: 0 runs (0 header blocks in the file)\n"), std::string::npos);
  // The board's counts are the nodes' sums: 11, 2 and 0 runs make 13, and ABORTED is 2 + 1 + 0 =
  // 3.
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

  // node3 has nine zero rows in the table by node but none in the table by day, where zero counts
  // and empty logs are left out.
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
  // The name starts with "=", which a spreadsheet would take for a formula, and goes on with a
  // terminal's title sequence ended by a bell byte.
  board.nodes[1].name = "=bbs\x1b]0;x\x07";
  // The doubled backslashes make this the visible text itself, with the escapes spelled out as
  // characters.
  const std::string shown = "=bbs\\x1B]0;x\\x07";
  const std::string text = board.Summary(false) + board.Failures();
  EXPECT_NE(text.find("\n" + shown + ": 2 runs (0 header blocks"), std::string::npos) << text;
  // At 16 characters this is the longest name shown, so just the two separating blanks follow it.
  // It also shows that the width is measured on the escaped form.
  EXPECT_NE(text.find("\n" + shown + "  line 2 "), std::string::npos) << text;
  const std::string csv = board.Summary(true);
  // In CSV the field gets an apostrophe in front, so that a spreadsheet reads it as text. Both
  // tables that name nodes are checked.
  EXPECT_NE(csv.find("\r\n'" + shown + ",ABORTED,1\r\n"), std::string::npos) << csv;
  EXPECT_NE(csv.find("\r\n'" + shown + ",01-02,ABORTED,1\r\n"), std::string::npos) << csv;
  // Neither raw control byte may be left anywhere in the three reports.
  EXPECT_EQ((text + csv).find_first_of("\x1b\x07"), std::string::npos);
}

// Logs of more days than their tallies hold give the same reports, their
// days read again from each log.
TEST(LogReportTest, SeveralLogsOfMoreDaysThanHeldGiveTheSameReports) {
  Board held, streamed(1);
  // node1 has four days, more than the limit of one. Without this check the comparisons could pass
  // with no log's days read again.
  ASSERT_FALSE(streamed.tallies[0].all_days);
  EXPECT_EQ(streamed.Summary(false), held.Summary(false));
  EXPECT_EQ(streamed.Summary(true), held.Summary(true));
  EXPECT_EQ(streamed.Failures(), held.Failures());
}

}  // namespace
}  // namespace tools
