/*
 * Lets the verifier's start-up trigger the building of the port line through a callback, since the
 * line depends on settings that are read there.
 */
#include "door/door_run.h"

#include "door/port_options.h"
#include "verifier/verifier.h"

namespace door {

int RunDoor(platform::LineDriver& driver, platform::Clock& clock, platform::TickSchedule& ticks,
            platform::LocalScreen& screen, std::ostream& errors, platform::SystemLog* system_log) {
  return verifier::RunVerifier(driver, clock, screen, errors, system_log,
                               [&driver, &ticks](const verifier::VerifierSettings& settings) {
                                 // The new line passes straight into the driver, while `ticks` is
                                 // only borrowed and must outlive it.
                                 driver.AttachLine(MakePortLine(settings, ticks));
                               });
}

}  // namespace door
