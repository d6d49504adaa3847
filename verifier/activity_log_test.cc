/*
 * Checks the activity log against exact bytes: the text of its header and entry lines, what
 * reaches the file or, failing that, the error stream, and how lines are read back. The tests set
 * the pending entry in the run state and let the log compose or write it at a virtual time in a
 * scratch directory, so the expected text is fixed. Two tests fork: one to give up root's rights,
 * one to have several processes append to the same file.
 */
#include "verifier/activity_log.h"

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "testing/run_scenario.h"
#include "testing/scratch_dir.h"
#include "testing/virtual_clock.h"

namespace verifier {
namespace {

// As wide as the header line, 48 characters; the parentheses matter, as they select the
// count-and-character constructor.
const std::string kFrame(48, '%');

// A log with all it depends on. The log keeps references to the settings, state, clock and error
// stream, so it must stay declared after them; through those references a test can change a
// setting or the state at any point and the next entry sees it.
struct LogFixture {
  fakes::ScratchDir dir;
  fakes::VirtualClock clock{{2024, 12, 21, 14, 5, 0, 0}};
  VerifierSettings settings;
  RunState state;
  std::ostringstream errors;
  ActivityLog log{settings, state, clock, errors};
  LogFixture() {
    settings.LOGPATH = dir.File("rh.log");
    state.exitInfo = fakes::MakeCaller("John Doe", "secret", "703-555-0142", "", 2400);
    // Fixes the header at 12-21 14:05; a later Advance of the clock changes the entries but not
    // this line until ComposeHeader is called again.
    log.ComposeHeader();
  }
  // Sets all three fields for every entry, because WriteEntry resets the mark and the caller flag
  // after use.
  void Entry(char mark, const std::string& status, bool with_caller) {
    state.logMark = mark;
    state.logStatus = status;
    state.logWithCaller = with_caller;
    log.WriteEntry();
  }
};

TEST(ActivityLogTest, HeaderLineIsFixedAtStartAndAsLongAsItsFrame) {
  LogFixture f;
  EXPECT_EQ(f.log.HeaderText(), "%%% Ringhold v0.50b Log File % 12-21 % 14:05 %%%");
  EXPECT_EQ(f.log.HeaderText().size(), 48u);
  // One day, one hour and one minute in seconds: 12-21 14:05 becomes 12-22 15:06 in the entry,
  // while the header keeps the start time.
  f.clock.Advance(86400 + 3600 + 60);  // the entry is written a day later
  f.Entry('!', kStatusAborted, false);
  EXPECT_EQ(f.dir.Read("rh.log"), "\r\n" + kFrame + "\r\n" +
                                      "%%% Ringhold v0.50b Log File % 12-21 % 14:05 %%%\r\n" +
                                      kFrame + "\r\n\r\n" + "! 12-22 15:06 - ABORTED       - \r\n");
}

// The header block belongs to the creation of the file, not to its being empty: a file of zero
// bytes that is already there gets the bare entry.
TEST(ActivityLogTest, AnExistingFileGetsNoHeaderEvenWhenEmpty) {
  LogFixture f;
  f.dir.Write("RH.LOG", "");  // DOS names: any letter case is the same file
  f.Entry('+', kStatusValidated, true);
  // The entry went into the file found under the other spelling, and no second log was made beside
  // it.
  EXPECT_FALSE(f.dir.Exists("rh.log"));
  EXPECT_EQ(f.dir.Read("RH.LOG"), "+ 12-21 14:05 - VALIDATED     - John Doe\r\n");
  f.Entry(' ', kStatusNoConnect, true);
  EXPECT_EQ(f.dir.Read("RH.LOG"),
            "+ 12-21 14:05 - VALIDATED     - John Doe\r\n"
            "  12-21 14:05 - NO CONNECT    - John Doe\r\n");
}

// The name and " at " with the number appear only with the caller flag set, and " at " only when
// there is a number. An empty name leaves two blanks in "-  at", one from the end of the status
// and one from " at ".
TEST(ActivityLogTest, EntryLineForms) {
  struct Case {
    char mark;
    const char* status;
    bool with_caller;
    std::string name, number, line;
  } cases[] = {
      {'+', kStatusValidated, true, "John Doe", "5550142",
       "+ 12-21 14:05 - VALIDATED     - John Doe at 5550142"},
      {' ', kStatusNotValidated, true, "John Doe", "15550142",
       "  12-21 14:05 - NOT VALIDATED - John Doe at 15550142"},
      {'*', kStatusUserAbort, true, "John Doe", "", "* 12-21 14:05 - USER ABORT    - John Doe"},
      {'#', kStatusPhoneDupe, true, "", "703-555-0142",
       "# 12-21 14:05 - PHONE DUPE    -  at 703-555-0142"},
      {'!', kStatusLostCarrier, true, "", "", "! 12-21 14:05 - LOST CARRIER  - "},
      {'!', kStatusAborted, false, "John Doe", "5550142", "! 12-21 14:05 - ABORTED       - "},
      {' ', " - ERR : NO FOSSIL", false, "John Doe", "", "  12-21 14:05 - ERR : NO FOSSIL"},
  };
  // A fresh fixture for each case, so no state carries over from the one before.
  for (const Case& c : cases) {
    LogFixture f;
    f.state.exitInfo = fakes::MakeCaller(c.name, "pw", "1", "2", 2400);
    f.state.dialNumber = line::DialNumber::OfField(1, c.number, true);
    f.state.logMark = c.mark;
    f.state.logStatus = c.status;
    f.state.logWithCaller = c.with_caller;
    EXPECT_EQ(f.log.ComposeEntry(), c.line);
  }
}

TEST(ActivityLogTest, WritingResetsMarkAndCallerFlagButKeepsTheStatus) {
  LogFixture f;
  // The file is made beforehand so that the text compared below has no header block in it.
  f.dir.Write("rh.log", "");
  f.Entry('!', kStatusAborted, true);
  EXPECT_EQ(f.state.logMark, ' ');
  EXPECT_FALSE(f.state.logWithCaller);
  EXPECT_EQ(f.state.logStatus, kStatusAborted);
  // An abort's second line: blank mark, no caller.
  f.state.logStatus = std::string(kStatusErr) + "exitinfo.bbs";
  f.log.WriteEntry();
  EXPECT_EQ(f.dir.Read("rh.log"),
            "! 12-21 14:05 - ABORTED       - John Doe\r\n"
            "  12-21 14:05 - ERR : exitinfo.bbs\r\n");
}

TEST(ActivityLogTest, NoLogPathSendsTheEntryToTheErrorStream) {
  LogFixture f;
  f.settings.LOGPATH.clear();
  f.Entry('!', kStatusAborted, false);
  EXPECT_EQ(f.errors.str(),
            "ringhold: log entry not written (no log file is named, LOGPATH is not set): "
            "! 12-21 14:05 - ABORTED       - \n");
  // The entry counts as used up even though no file took it: mark and flag are reset before the
  // path is looked at.
  EXPECT_EQ(f.state.logMark, ' ');
  EXPECT_FALSE(f.dir.Exists("rh.log"));
}

// Runs `body` in a child process as an unprivileged user and returns what
// it wrote to the pipe it is given. As root, file modes stop nobody, so the
// child gives up root first.
std::string AsUnprivileged(const std::function<std::string()>& body) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return "pipe failed";
  pid_t child = fork();
  if (child == 0) {
    // Each side closes the pipe end it does not use; the child only writes.
    close(pipe_fds[0]);
    if (geteuid() == 0) {
      // The groups go first and the user last: once the process is no longer root it may not
      // change its groups. The exit codes 3 and 4 tell the parent which step failed.
      if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
    }
    std::string out = body();
    if (write(pipe_fds[1], out.data(), out.size()) < 0) _exit(4);
    // _exit skips the destructors and exit handlers, which belong to the parent; the child has
    // only a copy of the fixture and of the test framework.
    _exit(0);
  }
  // Without this the parent would itself still hold a write end, and the read loop would never see
  // the end of the data.
  close(pipe_fds[1]);
  std::string out;
  char buffer[4096];
  ssize_t n;
  while ((n = read(pipe_fds[0], buffer, sizeof buffer)) > 0) out.append(buffer, size_t(n));
  close(pipe_fds[0]);
  int status = 0;
  // Waiting comes after the pipe is drained: a child blocked on a full pipe could not exit.
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
  return out;
}

TEST(ActivityLogTest, AnUnwritableLogSendsTheEntryToTheErrorStreamAndGoesOn) {
  LogFixture f;
  // The directory may be entered but not written; the existing log may be
  // read but not written.
  f.dir.Write("rh.log", "old\r\n");
  ASSERT_EQ(chmod(f.dir.File("rh.log").c_str(), 0444), 0);
  ASSERT_EQ(chmod(f.dir.path().c_str(), 0555), 0);
  // The child works on its own copy of the fixture, so its error text has to come back through the
  // pipe; f.errors in the parent stays empty.
  const std::string errors = AsUnprivileged([&] {
    f.Entry('!', kStatusAborted, false);
    // The first entry met a read-only file; this one needs a new file, which the directory's mode
    // forbids.
    f.settings.LOGPATH = f.dir.File("new.log");
    f.Entry(' ', kStatusNoConnect, true);
    return f.errors.str();
  });
  // Gives the owner write permission again, without which a user other than root could not remove
  // the files in the directory.
  chmod(f.dir.path().c_str(), 0700);
  EXPECT_EQ(errors, "ringhold: log entry not written to " + f.dir.File("rh.log") +
                        " (Permission denied): ! 12-21 14:05 - ABORTED       - \n"
                        "ringhold: log entry not written to " +
                        f.dir.File("new.log") +
                        " (Permission denied):   12-21 14:05 - NO CONNECT    - John Doe\n");
  EXPECT_EQ(f.dir.Read("rh.log"), "old\r\n");
  EXPECT_FALSE(f.dir.Exists("new.log"));
}

// The log does not exist when the writers start, so they also compete to create it. Each child has
// its own copy of the fixture but the same path.
TEST(ActivityLogTest, NodesSharingALogNeverInterleaveAndWriteOneHeader) {
  LogFixture f;
  constexpr int kWriters = 4, kEntries = 50;
  std::vector<pid_t> children;
  for (int w = 0; w < kWriters; ++w) {
    pid_t child = fork();
    if (child == 0) {
      for (int e = 0; e < kEntries; ++e) {
        // Writer 0 sends 200 times "a", writer 1 200 times "b" and so on, so a line mixed from two
        // writers shows as a wrong length or as differing letters.
        f.state.dialNumber =
            line::DialNumber::OfField(1, std::string(200, char('a' + w)), true);  // long lines
        f.Entry(' ', kStatusNoConnect, true);
      }
      _exit(0);
    }
    children.push_back(child);
  }
  for (pid_t child : children) waitpid(child, nullptr, 0);
  const std::string log = f.dir.Read("rh.log");
  // The header was composed before the forks, so the parent's copy equals that of each child.
  const std::string header = f.log.HeaderBlock();
  ASSERT_EQ(log.compare(0, header.size(), header), 0);
  // The search starts behind the first block, whose own two frame lines would match otherwise.
  EXPECT_EQ(log.find(kFrame, header.size()), std::string::npos);  // one header only
  std::istringstream lines(log.substr(header.size()));
  std::string line;
  int count[kWriters] = {};
  while (std::getline(lines, line)) {
    // getline takes off the LF only, so a whole line still ends in CR; the length below subtracts
    // 1 for it.
    ASSERT_EQ(line.back(), '\r');
    const std::string prefix = "  12-21 14:05 - NO CONNECT    - John Doe at ";
    ASSERT_EQ(line.compare(0, prefix.size(), prefix), 0) << line;
    const std::string number = line.substr(prefix.size(), line.size() - prefix.size() - 1);
    ASSERT_EQ(number.size(), 200u);
    ASSERT_EQ(number, std::string(200, number[0]));
    ++count[number[0] - 'a'];
  }
  // Checks for lost or doubled entries: 4 writers with 50 entries each must give 200 lines, 50
  // under each letter.
  for (int w = 0; w < kWriters; ++w) EXPECT_EQ(count[w], kEntries);
}

// Every line the log is written with is read back as what it is, with its
// fields: the one reader of the format agrees with its writer.
TEST(ActivityLogTest, LinesAreReadBackAsWritten) {
  LogFixture f;
  // A name that tries to start a second entry: its CR LF must come out as the visible characters
  // \r\n and its backslash doubled, which keeps the entry on one line.
  f.state.exitInfo = fakes::MakeCaller("Jo\r\n+ 12-21 - X\\", "secret", "703-555-0142", "", 2400);
  f.state.dialNumber = line::DialNumber::OfField(1, "5550142", true);
  const std::vector<std::string>& outcomes = LogOutcomes();
  // In the order of LogOutcomes(), since the loop pairs the two lists by index.
  const char* statuses[] = {kStatusValidated,  kStatusNotValidated, kStatusNoConnect,
                            kStatusPhoneDupe,  kStatusUserAbort,    kStatusLongDistance,
                            kStatusInactivity, kStatusLostCarrier,  kStatusAborted};
  ASSERT_EQ(outcomes.size(), 9u);
  for (size_t i = 0; i < 9; ++i) {
    for (bool with_caller : {true, false}) {
      f.state.logMark = '#';
      f.state.logStatus = statuses[i];
      f.state.logWithCaller = with_caller;
      // The line needs a name of its own: what ReadLogLine returns points into it, and the
      // overload for temporaries is deleted.
      const std::string line = f.log.ComposeEntry();
      const LogLine read = ReadLogLine(line);
      EXPECT_EQ(read.kind, LogLine::Kind::kEntry) << statuses[i];
      EXPECT_EQ(read.mark, '#');
      EXPECT_EQ(read.date, "12-21");
      EXPECT_EQ(read.time, "14:05");
      EXPECT_EQ(read.outcome, outcomes[i]);
      EXPECT_EQ(read.rest, with_caller ? "Jo\\r\\n+ 12-21 - X\\\\ at 5550142" : "");
    }
  }
  EXPECT_EQ(outcomes, (std::vector<std::string>{"VALIDATED", "NOT VALIDATED", "NO CONNECT",
                                                "PHONE DUPE", "USER ABORT", "LONG DISTANCE",
                                                "INACTIVITY", "LOST CARRIER", "ABORTED"}));

  // ComposeEntry resets nothing, so this line still carries the mark '#' from the loop; the reader
  // knows an ERR line by its status text, not by its mark.
  f.state.logStatus = std::string(kStatusErr) + "valid.txt";
  const std::string error_line = f.log.ComposeEntry();
  const LogLine error = ReadLogLine(error_line);
  EXPECT_EQ(error.kind, LogLine::Kind::kError);
  EXPECT_EQ(error.rest, "valid.txt");

  // Moves the time to 17:05 so that the header read back must be the one composed anew, not the
  // fixture's from 14:05.
  f.clock.Advance(3 * 3600);
  f.log.ComposeHeader();
  const std::string block = f.log.HeaderBlock();
  std::vector<LogLine::Kind> kinds;
  for (size_t pos = 0; pos < block.size();) {
    const size_t end = block.find("\r\n", pos);
    // Cutting a view keeps the pieces inside `block`; substr on the string itself would make a
    // temporary.
    const LogLine read = ReadLogLine(std::string_view(block).substr(pos, end - pos));
    kinds.push_back(read.kind);
    if (read.kind == LogLine::Kind::kHeader) {
      EXPECT_EQ(std::string(read.date) + " " + std::string(read.time), "12-21 17:05");
    }
    // Steps over the CR LF. Every line of the block ends with one, so the last step lands exactly
    // on the block's size and ends the loop.
    pos = end + 2;
  }
  EXPECT_EQ(kinds, (std::vector<LogLine::Kind>{LogLine::Kind::kEmpty, LogLine::Kind::kFrame,
                                               LogLine::Kind::kHeader, LogLine::Kind::kFrame,
                                               LogLine::Kind::kEmpty}));
}

// Near misses, most of them one detail away from a valid line. With 18 characters of status, for
// example, the 19 compared already take in the "J" of the name and match no status text; "+ 12-21"
// is shorter than the 13 characters of mark, date and time.
TEST(ActivityLogTest, LinesOfNoOtherFormAreNotUnderstood) {
  for (const std::string& line : std::vector<std::string>{
           "+ 12-21 14:05 - VALIDATED     -",      // status cut short
           "+ 12-21 14:05 - VALIDATED    - Joe",   // 18 characters
           "+ 13-21 14:05 - VALIDATED     - Joe",  // no month 13
           "+ 12-00 14:05 - VALIDATED     - Joe",  // no day 0
           "+ 12-21 24:05 - VALIDATED     - Joe",  // no hour 24
           "+ 12-21 14:60 - VALIDATED     - Joe",
           "+12-21 14:05 - VALIDATED     - Joe",  // one blank missing
           "+ 12/21 14:05 - VALIDATED     - Joe",
           "+ 12-21 14:05 - validated     - Joe",  // the texts are exact
           "+ 12-21 14:05 - ERR: valid.txt",
           "+ 12-21",
           "%%% Ringhold v0.50b Log File % 12-21 % 14:05 %%",
           "%%% Other Program Log File %% 12-21 % 14:05 %%%",
           std::string(47, '%'),
           "Joe was here",
           "\r",
       }) {
    const LogLine read = ReadLogLine(line);
    EXPECT_EQ(read.kind, LogLine::Kind::kUnknown) << line;
    EXPECT_FALSE(read.rest.empty()) << line;  // says why
  }
}

}  // namespace
}  // namespace verifier
