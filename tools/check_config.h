// ringhold --check: what the door makes of a node's set-up, told to the
// sysop before a caller finds out. It reads "rv.cfg" of the current
// directory through the door's own reader and looks at every file and the
// device the settings name, without creating or changing any of them.
#ifndef TOOLS_CHECK_CONFIG_H_
#define TOOLS_CHECK_CONFIG_H_

#include <ostream>
#include <string>
#include <vector>

#include "ports/port_line_factory.h"
#include "tools/modem_probe.h"
#include "verifier/verifier_settings.h"

namespace tools {

// What a look at the door's device found.
struct DeviceFindings {
  std::string failure;             // empty when the device opens
  std::vector<std::string> notes;  // its lock
  // The flow control the device has ("RTS/CTS", "none at the server"),
  // empty when it was not found.
  std::string flow;
  std::vector<std::string> warnings;  // settings the device did not take
};

// Tells whether the door's device opens, and what the sysop should know of
// it.
class DeviceProbe {
 public:
  virtual ~DeviceProbe() = default;
  virtual DeviceFindings Probe(const ports::PortOptions& options) = 0;
  // Whether `device` is a pseudo-terminal, which has no modem lines.
  virtual bool IsPseudoTerminal(const std::string& /*device*/) { return false; }
  // --modem: what the modem answers on the door's port (see AskModem).
  virtual std::vector<ModemFinding> AskModem(const verifier::VerifierSettings& settings) = 0;
};

// A serial device: its UUCP lock is read (a port another program holds is
// not opened at all), then it is opened without becoming its controlling
// terminal and without waiting for carrier and closed again at once: no
// setting is changed, and while another program holds the line its DTR
// stays as it is. A network port is opened as the door opens it (rate and
// flow control set and put back) and the server is asked for its flow
// control.
class RealDeviceProbe : public DeviceProbe {
 public:
  DeviceFindings Probe(const ports::PortOptions& options) override;
  // By the device's major number, without opening it.
  bool IsPseudoTerminal(const std::string& device) override;
  std::vector<ModemFinding> AskModem(const verifier::VerifierSettings& settings) override;
};

// The example node of the install `program` (a program's path) belongs
// to: PREFIX/share/doc/ringhold/example-node for PREFIX/bin/NAME, when it
// is there; empty otherwise (a program run from its build tree).
std::string InstalledExampleNode(const std::string& program);
// The line that tells a sysop with no rv.cfg where to start from: the
// example node of this install, or of both install routes.
std::string ExampleNodeHint(const std::string& program);

// The device the door opens for these settings.
std::string DoorDeviceName(const verifier::VerifierSettings& settings);

// Writes the report to `out` and returns 0 when the door would run and do
// its job, 1 when it would not (rv.cfg missing, a file it must open or
// write that it cannot, the device, settings with which no caller can ever
// be verified). With `ask_modem`, after the node's checks, the modem on a
// device that opens is asked as well (--check --modem).
int CheckConfig(std::ostream& out, DeviceProbe& probe, bool ask_modem = false);

}  // namespace tools

#endif  // TOOLS_CHECK_CONFIG_H_
