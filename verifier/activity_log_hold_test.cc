// Held log entries go into the file together, in one addition: the two
// lines of an abort cannot have another node's line between them.
#include <string>

#include "gtest/gtest.h"
#include "testing/scratch_dir.h"
#include "testing/virtual_clock.h"
#include "verifier/activity_log.h"

namespace verifier {
namespace {

TEST(ActivityLogHoldTest, HeldEntriesAreWrittenTogether) {
  fakes::ScratchDir dir;
  VerifierSettings settings;
  settings.LOGPATH = dir.File("ringhold.log");
  RunState state;
  fakes::VirtualClock clock;
  std::ostringstream errors;
  ActivityLog log(settings, state, clock, errors);
  log.ComposeHeader();
  dir.Write("ringhold.log", "");

  log.HoldEntries();
  state.logMark = '!';
  state.logStatus = kStatusAborted;
  log.WriteEntry();
  EXPECT_EQ(dir.Read("ringhold.log"), "");  // nothing yet: another node could write now
  state.logStatus = std::string(kStatusErr) + "valid.txt";
  log.WriteEntry();
  EXPECT_EQ(dir.Read("ringhold.log"), "");
  log.WriteHeldEntries();
  EXPECT_EQ(dir.Read("ringhold.log"),
            "! 12-21 14:05 - ABORTED       - \r\n  12-21 14:05 - ERR : valid.txt\r\n");
  // Not held: each entry at once.
  state.logStatus = kStatusNoConnect;
  log.WriteEntry();
  EXPECT_EQ(dir.Read("ringhold.log").substr(67), "  12-21 14:05 - NO CONNECT    - \r\n");
  EXPECT_EQ(errors.str(), "");
}

}  // namespace
}  // namespace verifier
