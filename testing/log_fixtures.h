// Test support: the activity logs the tests of ringhold-log read, and one
// reading of a log's text.
#ifndef TESTING_LOG_FIXTURES_H_
#define TESTING_LOG_FIXTURES_H_

#include <string>
#include <string_view>
#include <vector>

#include "gtest/gtest.h"
#include "tools/log_reader.h"
#include "tools/log_tally.h"

namespace fakes {

// The five lines that begin a log, as the door writes them at `date_time`
// ("MM-DD % HH:MM").
inline std::string LogHeaderBlock(const std::string& date_time) {
  const std::string frame(48, '%');
  return "\r\n" + frame + "\r\n%%% Ringhold v0.50b Log File % " + date_time + " %%%\r\n" + frame +
         "\r\n\r\n";
}

// Two header blocks (the file was begun twice), every ending, an abort
// with its ERR line and one without a caller, names in the log's escaped
// forms and a code page 437 letter, a New Year, a line someone added and an
// ERR line that follows no abort.
inline const std::string kActivityLog =
    LogHeaderBlock("12-29 % 09:00") +                                                   // lines 1-5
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
    LogHeaderBlock("01-02 % 08:00") +                                                   // 17-21
    "+ 01-02 08:05 - VALIDATED     - Hal at 5550123\r\n"                                // 22
    "! 01-02 09:00 - ABORTED       - Ivy at 5550124\r\n"                                // 23
    "  01-02 09:00 - ERR : NO FOSSIL\r\n"                                               // 24
    "  01-03 10:00 - ERR : orphan\r\n";                                                 // 25

// A node's log of one day: two endings, an abort with its ERR line.
// ringhold-log's summary of kActivityLog, after the log's name.
inline constexpr char kActivityLogSummary[] =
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
    "01-02+1  VALIDATED 1, ABORTED 1\n";

inline const std::string kNodeLog =
    "+ 01-02 10:00 - VALIDATED     - Kim at 5550111\r\n"
    "! 01-02 11:00 - ABORTED       - \r\n"
    "  01-02 11:00 - ERR : NO FOSSIL\r\n";

// What one reading of `text` finds, each problem as "line: why: text".
inline tools::LogTally TallyOf(std::string_view text,
                               std::vector<std::string>* problems = nullptr) {
  tools::LogTextSource source(text);
  tools::LogTally tally;
  const platform::IoStatus status =
      tools::TallyLog(source, &tally, [&](const tools::LogProblem& p) {
        if (problems != nullptr)
          problems->push_back(std::to_string(p.line) + ": " + std::string(p.why) + ": " +
                              std::string(p.text.substr(0, 20)) + " " + std::to_string(p.length));
      });
  EXPECT_TRUE(status.ok()) << status.Reason();
  return tally;
}

}  // namespace fakes

#endif  // TESTING_LOG_FIXTURES_H_
