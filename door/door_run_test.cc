#include "door/door_run.h"

#include <sstream>
#include <string>

#include "gtest/gtest.h"
#include "platform/line_driver.h"
#include "platform/tick_schedule.h"
#include "testing/recording_screen.h"
#include "testing/run_scenario.h"
#include "testing/scratch_dir.h"
#include "testing/virtual_clock.h"

namespace door {
namespace {

// The ticks of a line that never waits.
class NoTicks : public platform::TickSchedule {
 public:
  int64_t NextTickNs() override { return platform::MonotonicNs(); }
};

struct DoorNode {
  fakes::ScratchDir dir;
  fakes::VirtualClock clock{{2024, 12, 21, 14, 5, 0, 0}};
  NoTicks ticks;
  fakes::RecordingScreen screen;
  platform::LineDriver driver{nullptr, &screen};
  std::ostringstream errors;

  int Run() {
    fakes::ScopedChdir in(dir.path());
    return RunDoor(driver, clock, ticks, screen, errors, nullptr);
  }
};

// The line is the one rv.cfg names, put behind the driver before it is
// initialised: its own reason for not opening is what the driver shows.
TEST(RunDoorTest, TheLineOfTheSettingsIsHandedToTheDriver) {
  DoorNode node;
  node.dir.Write("rv.cfg", "PORT 1\r\nLOGPATH rh.log\r\nDEVICE nosuch://modem:7000\r\n");
  EXPECT_EQ(node.Run(), 1);
  EXPECT_EQ(node.driver.LineName(), "nosuch://modem:7000");
  EXPECT_NE(
      node.screen.all_text().find("Ringhold could not Initialize FOSSIL driver.\r\n"
                                  "nosuch://modem:7000: unknown kind of port (use a device path or "
                                  "rfc2217://HOST:PORT)\r\n"),
      std::string::npos)
      << node.screen.all_text();
  EXPECT_NE(node.dir.Read("rh.log").find("ERR : NO FOSSIL\r\n"), std::string::npos);
  EXPECT_EQ(node.errors.str(), "");
}

// Without rv.cfg the run ends in its start-up and no line is made.
TEST(RunDoorTest, WithoutSettingsNoLineIsMade) {
  DoorNode node;
  EXPECT_EQ(node.Run(), 1);
  EXPECT_EQ(node.driver.LineName(), "");
  EXPECT_EQ(
      node.errors.str().rfind("ringhold: could not open rv.cfg: No such file or directory\n", 0),
      0u)
      << node.errors.str();
  EXPECT_NE(node.screen.all_text().find("Could not open rv.cfg - aborting run."),
            std::string::npos);
}

}  // namespace
}  // namespace door
