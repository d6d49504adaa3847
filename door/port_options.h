// The settings' DEVICE, PORT, LOCKBAUD and FLOWCONTROL as the options of a
// port line, and the line made from them.
#ifndef DOOR_PORT_OPTIONS_H_
#define DOOR_PORT_OPTIONS_H_

#include <memory>

#include "platform/port_line.h"
#include "platform/tick_schedule.h"
#include "ports/port_line_factory.h"
#include "verifier/verifier_settings.h"

namespace door {

// What the line is made from: DEVICE, PORT, LOCKBAUD and FLOWCONTROL (a
// value that is no flow control keeps what the port has, as an empty one
// does).
ports::PortOptions PortOptionsFor(const verifier::VerifierSettings& settings);

// The line for the settings' device: DEVICE, or /dev/ttyS followed by PORT
// when DEVICE is empty, held at LOCKBAUD when that is not 0, with the flow
// control of FLOWCONTROL. It waits on `ticks`, which must outlive it.
std::unique_ptr<platform::PortLine> MakePortLine(const verifier::VerifierSettings& settings,
                                                 platform::TickSchedule& ticks);

}  // namespace door

#endif  // DOOR_PORT_OPTIONS_H_
