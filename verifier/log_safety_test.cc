// Caller-controlled bytes in the log: a name that holds line breaks or
// terminal controls cannot forge a log line or reach the sysop's terminal.
#include <string>

#include "gtest/gtest.h"
#include "testing/run_scenario.h"

namespace verifier {
namespace {

// 35 bytes at most: the room of the name.
constexpr char kForged[] = "J\r\n+ 12-21 14:05 - VALIDATED\\";

TEST(LogSafetyTest, LineBreaksInTheNameAreWrittenAsVisibleText) {
  fakes::RunScenario run;
  run.WriteSettings("LOGPATH ringhold.log\r\n");
  run.WriteExitInfo(fakes::MakeCaller(kForged, "pw", "703-555-0142", "", 0));
  run.line->SetCarrier(false);  // the run ends at the carrier check after the banner
  EXPECT_EQ(run.Run(), 9);
  const std::string log = run.Read("ringhold.log");
  const std::string line =
      "! 12-21 14:05 - LOST CARRIER  - J\\r\\n+ 12-21 14:05 - VALIDATED\\\\\r\n";
  ASSERT_GE(log.size(), line.size());
  EXPECT_EQ(log.substr(log.size() - line.size()), line);
  // Header block (five lines) and the one entry: nothing forged.
  size_t breaks = 0;
  for (size_t at = log.find("\r\n"); at != std::string::npos; at = log.find("\r\n", at + 2))
    ++breaks;
  EXPECT_EQ(breaks, 6u);
}

TEST(LogSafetyTest, AnEntryForTheErrorStreamHoldsNoControlByte) {
  fakes::RunScenario run;
  run.WriteSettings("PORT 0\r\n");  // no LOGPATH: the entry goes to the error stream
  run.WriteExitInfo(fakes::MakeCaller("Joe\x1b]0;owned\x07\r\n\x9b", "pw", "", "", 0));
  run.line->SetCarrier(false);
  EXPECT_EQ(run.Run(), 9);
  const std::string errors = run.errors.str();
  EXPECT_NE(errors.find("Joe\\x1B]0;owned\\x07\\r\\n\\x9B"), std::string::npos) << errors;
  for (char c : errors) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (c == '\n') continue;
    EXPECT_TRUE(byte >= 0x20 && byte < 0x7F) << int{byte};
  }
}

// File names from rv.cfg on the error stream, when the log and the callback
// directory cannot be opened: no control byte reaches the terminal.
TEST(LogSafetyTest, FileNamesOnTheErrorStreamHoldNoControlByte) {
  fakes::RunScenario run;
  run.WriteSettings(
      "PORT 0\r\nAREACODE 703\r\nUSERTIMEOUT 60\r\nLOGPATH no\x1b]0;x\x07/rh.log\r\n"
      "USERDIR gone\x1b[2J\x9b/cb.dat\r\n");
  run.WriteExitInfo(fakes::MakeCaller("John Doe", "pw", "703-555-0142", "", 0));
  run.line->TypeKeys("1\rN\r");
  EXPECT_EQ(run.Run(), 1);
  const std::string errors = run.errors.str();
  EXPECT_NE(errors.find("callback directory \"gone\\x1B[2J\\x9B/cb.dat\" cannot be opened"),
            std::string::npos)
      << errors;
  EXPECT_NE(errors.find("log entry not written to no\\x1B]0;x\\x07/rh.log ("), std::string::npos)
      << errors;
  for (char c : errors) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (c == '\n') continue;
    EXPECT_TRUE(byte >= 0x20 && byte < 0x7F) << int{byte};
  }
}

}  // namespace
}  // namespace verifier
