// The door's run, built from its parts: the verifier's start-up reads the
// settings, the port line they name is made here and put behind the
// driver, and the run goes on over it. The run itself never asks for the
// line: it is handed over between the two halves of the start-up.
#ifndef DOOR_DOOR_RUN_H_
#define DOOR_DOOR_RUN_H_

#include <ostream>

#include "platform/clock.h"
#include "platform/line_driver.h"
#include "platform/local_screen.h"
#include "platform/system_log.h"
#include "platform/tick_schedule.h"

namespace door {

// One whole run of the door in the current directory; returns its exit
// code. Once rv.cfg is read, the line of its DEVICE (or PORT) is made, to
// wait on `ticks`, and attached to `driver`; without rv.cfg the run ends
// before any line is made. `system_log` (may be null) takes the line of the
// run's ending.
int RunDoor(platform::LineDriver& driver, platform::Clock& clock, platform::TickSchedule& ticks,
            platform::LocalScreen& screen, std::ostream& errors, platform::SystemLog* system_log);

}  // namespace door

#endif  // DOOR_DOOR_RUN_H_
