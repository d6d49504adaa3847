#include "door/door_run.h"

#include "door/port_options.h"
#include "verifier/verifier.h"

namespace door {

int RunDoor(platform::LineDriver& driver, platform::Clock& clock, platform::TickSchedule& ticks,
            platform::LocalScreen& screen, std::ostream& errors, platform::SystemLog* system_log) {
  verifier::Verifier run(driver, clock, screen, errors, system_log);
  try {
    verifier::ReadSettings(run);
    driver.AttachLine(MakePortLine(run.settings, ticks));
    verifier::StartLine(run);
    verifier::RunPhases(run);
    verifier::FinalStep(run);
  } catch (const verifier::RunEnded& ended) {
    return ended.code;
  }
}

}  // namespace door
