/*
 * Checks the reader and the tally against each other: a first pass through TallyOf finds the days
 * and the lines it cannot read, then Outcomes starts a second pass at one of those days. The
 * second pass must give the same line numbers, years and endings, which holds only if each day's
 * offset, line and year are right. Other cases cover line ends, lines around the length limit, a
 * failing source and the counting of years.
 */
#include "tools/log_reader.h"

#include <array>
#include <cerrno>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "testing/log_fixtures.h"
#include "tools/log_tally.h"
#include "verifier/log_text.h"

namespace tools {
namespace {

using fakes::kActivityLog;
using fakes::TallyOf;

// Every ending from `day` on, as "line day time outcome".
std::vector<std::string> Outcomes(std::string_view text, const LogDay& day,
                                  std::vector<std::string>* callers = nullptr) {
  // The source keeps a view of the text, so the text has to outlive the reading.
  LogTextSource source(text);
  std::vector<std::string> read;
  EXPECT_TRUE(ReadOutcomes(source, day, [&](const LogOutcome& o) {
                // The ending's texts are valid only during this call, so they are copied into new
                // strings.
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
  // The date is five characters without a terminating zero, so its length is passed along.
  for (const LogDay& day : tally.days) days.push_back(DayLabel(day.year, {day.date.data(), 5}));
  return days;
}

TEST(LogReaderTest, ReadsEveryEndingOnceAndNamesWhatItCannotRead) {
  std::vector<std::string> problems, callers;
  const LogTally tally = TallyOf(kActivityLog, &problems);
  ASSERT_EQ(tally.days.size(), 4u);
  EXPECT_EQ(DayLabels(tally), (std::vector<std::string>{"12-29", "12-30", "12-31", "01-02+1"}));
  // Reading from the first day runs on to the end of the log, not to the end of that day, so all
  // eleven endings come back.
  EXPECT_EQ(
      Outcomes(kActivityLog, tally.days[0], &callers),
      (std::vector<std::string>{
          "6 12-29 09:02 VALIDATED", "7 12-29 10:00 NOT VALIDATED", "8 12-29 11:00 NO CONNECT",
          "9 12-30 08:00 PHONE DUPE", "10 12-30 09:00 USER ABORT", "11 12-30 10:00 LONG DISTANCE",
          "12 12-31 11:00 INACTIVITY", "13 12-31 12:00 LOST CARRIER", "15 12-31 23:59 ABORTED",
          "22 01-02+1 08:05 VALIDATED", "23 01-02+1 09:00 ABORTED"}));
  EXPECT_EQ(tally.header_blocks, 2u);
  EXPECT_EQ(tally.new_years, 1);
  // Counts per day, in the order of the outcomes.
  EXPECT_EQ(tally.days[1].counts, (std::array<uint64_t, 9>{0, 0, 0, 1, 1, 1, 0, 0, 0}));
  // One VALIDATED at index 0 and one ABORTED at index 8, the first and last of the nine outcomes.
  EXPECT_EQ(tally.days[3].counts, (std::array<uint64_t, 9>{1, 0, 0, 0, 0, 0, 0, 0, 1}));
  // Where each day starts, for a second reading from there.
  EXPECT_EQ(tally.days[2].line, 12u);
  // The offset is that of the line itself, so the two blanks before the date are part of what is
  // read there.
  EXPECT_EQ(kActivityLog.substr(tally.days[2].offset, 8), "  12-31 ");
  EXPECT_EQ(Outcomes(kActivityLog, tally.days[3]),
            (std::vector<std::string>{"22 01-02+1 08:05 VALIDATED", "23 01-02+1 09:00 ABORTED"}));
  // The callers' bytes, read back from the escaped forms; each abort with
  // the reason of the ERR line after it.
  EXPECT_EQ(callers[4], "Dee\x1b[2J\r\n+ 12-30 - VALIDATED     - X");
  EXPECT_EQ(callers[6], "Fay\\Back \"Q\"");
  EXPECT_EQ(callers[7], "G\x82rard at 5550100");
  // This entry has an empty caller's field, so nothing stands before the bar.
  EXPECT_EQ(callers[8], "|ERR valid.txt");
  EXPECT_EQ(callers[10], "Ivy at 5550124|ERR NO FOSSIL");
  EXPECT_EQ(tally.problems, 2u);
  EXPECT_EQ(problems,
            (std::vector<std::string>{
                "14: no date and time where an entry has them: Joe was here 12",
                "25: an ERR line with no ABORTED entry before it:   01-03 10:00 - ERR  28"}));
}

TEST(LogReaderTest, LinesEndedByLfAloneAndALastLineWithoutItsEnd) {
  const std::string text =
      "+ 12-29 09:02 - VALIDATED     - Joe\n"
      "  12-29 10:00 - NO CONNECT    - Ann";
  std::vector<std::string> problems, callers;
  const LogTally tally = TallyOf(text, &problems);
  ASSERT_EQ(tally.days.size(), 1u);
  // The second entry ends with the text instead of an LF and still has to count.
  EXPECT_EQ(Outcomes(text, tally.days[0], &callers).size(), 2u);
  EXPECT_EQ(callers, (std::vector<std::string>{"Joe", "Ann"}));
  EXPECT_TRUE(problems.empty());
}

// The log is read in pieces: lines across their edges, and lines longer
// than the reader takes, are each one line.
TEST(LogReaderTest, LongLinesAreNamedAndTheRestIsReadOn) {
  const std::string entry = "+ 12-29 09:02 - VALIDATED     - ";
  // Padded to exactly 4096 bytes, the longest line that is still taken; one more byte makes it too
  // long.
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
    // The longest line comes again at the very end without CR LF, so the limit is also tried where
    // the log stops.
    text += c.line + "\r\n" + "  12-29 10:00 - NO CONNECT    - Ann\r\n" + longest;
    std::vector<std::string> problems;
    const LogTally tally = TallyOf(text, &problems);
    ASSERT_EQ(tally.days.size(), 2u);
    EXPECT_EQ(tally.days[0].counts[2], 9000u);
    // The closing line always counts as VALIDATED; the case's line adds a second one if it is
    // taken.
    EXPECT_EQ(tally.days[1].counts[0], c.taken ? 2u : 1u) << c.line.size();
    EXPECT_EQ(tally.days[1].counts[2], 1u);
    // A line that is not taken cannot start a day, so 12-29 then starts at Ann's line, 9002.
    EXPECT_EQ(tally.days[1].line, c.taken ? 9001u : 9002u);
    if (c.taken) {
      // The message is evaluated only when the check fails, and then problems has a first element.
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
    // A read that reaches past fail_at_ fails whole, while Size() still gives the full text, so
    // the reader knows there is more to come.
    if (offset + size > fail_at_) return platform::IoStatus::FromErrno(EIO);
    return LogTextSource::ReadAt(offset, data, size);
  }

 private:
  uint64_t fail_at_;
};

TEST(LogReaderTest, AReadThatFailsIsReportedNotTakenForTheEnd) {
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "  12-28 10:00 - NO CONNECT    - Bob\r\n";
  // The text is 740000 bytes long, so the failure at 300000 lies beyond a first piece of 262144
  // and well before the end.
  FailingSource source(text, 300000);
  LogTally tally;
  const platform::IoStatus status = TallyLog(source, &tally, [](const LogProblem&) {});
  EXPECT_FALSE(status.ok());
  EXPECT_EQ(status.sys_errno, EIO);
}

TEST(LogReaderTest, YearsAreCountedFromTheFirstEntry) {
  std::string text;
  // The year steps at 12-31 to 01-01 and at 06-15 to 01-01; a repeated date does not step it, so
  // seven entries make five days.
  for (const char* day : {"11-30", "12-31", "12-31", "01-01", "06-15", "01-01", "01-01"})
    text += std::string("+ ") + day + " 10:00 - VALIDATED     - Joe\r\n";
  const LogTally tally = TallyOf(text);
  EXPECT_EQ(DayLabels(tally),
            (std::vector<std::string>{"11-30", "12-31", "01-01+1", "06-15+1", "01-01+2"}));
  EXPECT_EQ(tally.new_years, 2);
  EXPECT_EQ(Outcomes(text, tally.days[2]),
            (std::vector<std::string>{"4 01-01+1 10:00 VALIDATED", "5 06-15+1 10:00 VALIDATED",
                                      "6 01-01+2 10:00 VALIDATED", "7 01-01+2 10:00 VALIDATED"}));
}

}  // namespace
}  // namespace tools
