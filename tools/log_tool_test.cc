/*
 * Runs the whole command line in process on logs written to a scratch directory, and checks exit
 * code, report and error lines together. Each test sets the clock to 3 January 2025, so that
 * --since 12-31 reaches back into last year while 01-02 is of this one. kActivityLog holds two
 * lines that are not understood, 14 and 25, which is why its reports end with 1. The first test
 * looks mostly for fragments over many argument lists, the second compares full reports of one
 * log, and the third covers several logs.
 */
#include "tools/log_tool.h"

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "testing/log_fixtures.h"
#include "testing/scratch_dir.h"
#include "testing/virtual_clock.h"

namespace tools {
namespace {

using fakes::kActivityLog;
using fakes::kNodeLog;

TEST(LogToolTest, CommandLine) {
  fakes::ScratchDir dir;
  fakes::VirtualClock clock({2025, 1, 3, 10, 0, 0, 0});
  const std::string log = dir.File("rh.log");
  dir.Write("rh.log", kActivityLog);
  // `out_has` and `errors_has` are fragments to be found. An empty one is found in any text, so it
  // claims nothing about that stream, not even that it is empty.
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
    // Compared in full, since the fragments above would not notice an extra line or the long help
    // in its place.
    EXPECT_EQ(errors.str(),
              "ringhold-log: --since needs a day, MM-DD\n"
              "Usage: ringhold-log {summary [--csv] | failures} [--since MM-DD] [LOGFILE...]\n"
              "Try \"ringhold-log --help\" for the commands and options.\n");
    EXPECT_EQ(out.str(), "");
  }
  // A line too long for the log: its number, its first bytes, its length.
  {
    // The first line is over the limit of 4096 bytes and the second is a good entry, so this also
    // shows that reading picks up again after a line that was too long.
    dir.Write("long.log", std::string(5000, 'z') + "\r\n+ 12-29 09:02 - VALIDATED     - Joe\r\n");
    std::ostringstream out, errors;
    EXPECT_EQ(RunLogTool({"summary", dir.File("long.log")}, out, errors, clock), 1);
    // The length shown is 5000 and not 5002, as the CR LF is not counted; the 100 letters are
    // kShownLine.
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
    // A hex escape in a literal runs on over any hex digits after it. Here `]` and `.` end the two
    // escapes, so a new name must not put a digit or a letter from a to f right behind them.
    const std::string bad = "ESC\x1b]0;owned\x07.log";
    const std::string shown = "ESC\\x1B]0;owned\\x07.log";
    dir.Write(bad, kActivityLog);
    for (const std::string& command : {std::string("summary"), std::string("failures")}) {
      std::ostringstream out, errors;
      EXPECT_EQ(RunLogTool({command, dir.File(bad)}, out, errors, clock), 1);
      // Position 0 is asked for, not just any place, because the heading has to open with the name
      // in its visible form.
      EXPECT_EQ(out.str().find(dir.File("") + shown + ": "), 0u) << out.str();
      EXPECT_NE(errors.str().find("ringhold-log: " + dir.File("") + shown + ": line 14 "),
                std::string::npos)
          << errors.str();
      // Both streams are searched together for either raw byte, which also covers places the two
      // checks above do not look at.
      EXPECT_EQ((out.str() + errors.str()).find_first_of("\x1b\x07"), std::string::npos);
    }
    std::ostringstream out, errors;
    // This name belongs to no file, so the error comes from opening it and not from the tally, the
    // other way a name reaches the error stream.
    EXPECT_EQ(RunLogTool({"summary", dir.File("no" + bad)}, out, errors, clock), 2);
    EXPECT_EQ(errors.str(), "ringhold-log: " + dir.File("no") + shown +
                                ": cannot be read (No such file or directory)\n");
  }
  // A log that is all understood.
  dir.Write("ok.log", "+ 12-29 09:02 - VALIDATED     - Joe\r\n");
  std::ostringstream out, errors;
  // The only run here that expects 0 with a report: with no problem lines EndReport adds nothing,
  // so the closing sentence must be missing too.
  EXPECT_EQ(RunLogTool({"summary", dir.File("ok.log")}, out, errors, clock), 0);
  EXPECT_EQ(errors.str(), "");
  EXPECT_EQ(out.str().find("not understood"), std::string::npos);
}

// One log given, alone, gives the reports of one log, byte for byte as
// they were before several logs could be given.
TEST(LogToolTest, OneLogGivesTheReportsOfOneLog) {
  fakes::ScratchDir dir;
  fakes::VirtualClock clock({2025, 1, 3, 10, 0, 0, 0});
  dir.Write("rh.log", kActivityLog);
  const std::string log = dir.File("rh.log");
  // Each command must give the same two error lines, with or without --since and as text or CSV,
  // so they are checked here once and only the report is returned.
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
  // Expected after the text reports only; the CSV comparison below leaves it out.
  const std::string trailer = "\n2 lines of the log not understood (named on standard error)\n";
  EXPECT_EQ(run({"summary", log}), log + fakes::kActivityLogSummary + trailer);
  // The totals list each outcome, zeros included, while the rows per day leave zeros out. Both
  // parts add up to the same 5 runs: 1 + 1 + 1 + 2 in the totals, 3 on 12-31 and 2 on 01-02+1.
  EXPECT_EQ(run({"summary", "--csv", "--since", "12-31", log}),
            "outcome,count\r\nVALIDATED,1\r\nNOT VALIDATED,0\r\nNO CONNECT,0\r\nPHONE DUPE,0\r\n"
            "USER ABORT,0\r\nLONG DISTANCE,0\r\nINACTIVITY,1\r\nLOST CARRIER,1\r\nABORTED,2\r\n"
            "\r\nday,outcome,count\r\n12-31,INACTIVITY,1\r\n12-31,LOST CARRIER,1\r\n"
            "12-31,ABORTED,1\r\n01-02+1,VALIDATED,1\r\n01-02+1,ABORTED,1\r\n");
  // Of those 5 runs the one VALIDATED is left out, which gives the 4. The line numbers are those
  // of the file, not of the report, and a backslash or quote in a caller's name is escaped inside
  // the quotes.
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

// The command line: several logs, each named by its directory; a line not
// understood is named with its log, and counted for all of them.
TEST(LogToolTest, SeveralLogsOnTheCommandLine) {
  fakes::ScratchDir dir;
  fakes::VirtualClock clock({2025, 1, 3, 10, 0, 0, 0});
  // The logs share a file name, so only their directories can tell the nodes apart in the report.
  std::filesystem::create_directory(dir.File("node1"));
  std::filesystem::create_directory(dir.File("node2"));
  dir.Write("node1/ringhold.log", kActivityLog);
  // The added line is the fourth of this log. With the two of the first log it makes the 3 lines
  // counted at the end of the report.
  dir.Write("node2/ringhold.log", kNodeLog + "stray\r\n");
  const std::vector<std::string> logs = {dir.File("node1/ringhold.log"),
                                         dir.File("node2/ringhold.log")};
  std::ostringstream out, errors;
  EXPECT_EQ(RunLogTool({"summary", "--since", "01-02", logs[0], logs[1]}, out, errors, clock), 1);
  // The range stands once at the top, for the whole board, and the first node's heading follows
  // it.
  EXPECT_EQ(out.str().find("--since 01-02: from 01-02 to today\n\n" + dir.File("node1") +
                           ": 2 runs (2 header blocks in the file), 01-02+1 to 01-02+1\n"),
            0u)
      << out.str();
  // The first node has 2 runs since 01-02, so the total of 4 shows that the second node's runs
  // were added and its days chosen by the same range.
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
  // The logs are given in the other order here, and a failure is still named by the directory of
  // the log it came from.
  EXPECT_EQ(RunLogTool({"failures", logs[1], logs[0]}, failures, failure_errors, clock), 1);
  EXPECT_NE(failures.str().find("\n" + dir.File("node2") + "  line 2 "), std::string::npos)
      << failures.str();
}

}  // namespace
}  // namespace tools
