// ringhold --check: what the door makes of a node's set-up, told to the
// sysop before a caller finds out. It reads "rv.cfg" of the current
// directory through the door's own reader and looks at every file and the
// device the settings name, without creating or changing any of them.
#ifndef TOOLS_CHECK_CONFIG_H_
#define TOOLS_CHECK_CONFIG_H_

#include <ostream>
#include <string>

#include "verifier/verifier_settings.h"

namespace tools {

// Tells whether the door's device opens.
class DeviceProbe {
 public:
  virtual ~DeviceProbe() = default;
  // Empty when `device` opens; otherwise why it does not.
  virtual std::string Probe(const std::string& device) = 0;
  // Whether `device` is a pseudo-terminal, which has no modem lines.
  virtual bool IsPseudoTerminal(const std::string& /*device*/) { return false; }
};

// Opens a serial device without becoming its controlling terminal and
// without waiting for carrier, and closes it again at once: no setting is
// changed, and while another program holds the line its DTR stays as it is.
class RealDeviceProbe : public DeviceProbe {
 public:
  std::string Probe(const std::string& device) override;
  // By the device's major number, without opening it.
  bool IsPseudoTerminal(const std::string& device) override;
};

// The device the door opens for these settings.
std::string DoorDeviceName(const verifier::VerifierSettings& settings);

// Writes the report to `out` and returns 0 when the door would run and do
// its job, 1 when it would not (rv.cfg missing, a file it must open or
// write that it cannot, the device, settings with which no caller can ever
// be verified).
int CheckConfig(std::ostream& out, DeviceProbe& probe);

}  // namespace tools

#endif  // TOOLS_CHECK_CONFIG_H_
