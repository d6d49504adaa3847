// ringhold --check: what the door makes of a node's set-up, told to the
// sysop before a caller finds out. It reads "rv.cfg" of the current
// directory through the door's own reader and looks at every file and the
// device the settings name, without creating or changing any of them.
#ifndef DOOR_CHECK_CHECK_CONFIG_H_
#define DOOR_CHECK_CHECK_CONFIG_H_

#include <ostream>
#include <string>

#include "door/check/check_device.h"

namespace door {

// The example node of the install `program` (a program's path) belongs
// to: PREFIX/share/doc/ringhold/example-node for PREFIX/bin/NAME, when it
// is there; empty otherwise (a program run from its build tree).
std::string InstalledExampleNode(const std::string& program);
// The line that tells a sysop with no rv.cfg where to start from: the
// example node of this install, or of both install routes.
std::string ExampleNodeHint(const std::string& program);

// Writes the report to `out` and returns 0 when the door would run and do
// its job, 1 when it would not (rv.cfg missing, a file it must open or
// write that it cannot, the device, settings with which no caller can ever
// be verified). With `ask_modem`, after the node's checks, the modem on a
// device that opens is asked as well (--check --modem).
int CheckConfig(std::ostream& out, DeviceProbe& probe, bool ask_modem = false);

}  // namespace door

#endif  // DOOR_CHECK_CHECK_CONFIG_H_
