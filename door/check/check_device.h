// ringhold --check: the door's device: whether it opens, its lock and flow
// control, names a sysop may mean as something else, what lets the BBS's
// user open a refused one, and with --modem what the modem answers.
#ifndef DOOR_CHECK_CHECK_DEVICE_H_
#define DOOR_CHECK_CHECK_DEVICE_H_

#include <string>
#include <vector>

#include "door/check/check_report.h"
#include "door/check/modem_probe.h"
#include "ports/port_line_factory.h"
#include "verifier/verifier_settings.h"

namespace door {

// What a look at the door's device found.
struct DeviceFindings {
  std::string failure;             // empty when the device opens
  std::vector<std::string> notes;  // its lock
  // The flow control the device has ("RTS/CTS", "none at the server"),
  // empty when it was not found.
  std::string flow;
  std::vector<std::string> warnings;  // settings the device did not take
  // What stops the door though the device opens (a lock it cannot make).
  std::vector<std::string> problems;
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

// The device the door opens for these settings.
std::string DoorDeviceName(const verifier::VerifierSettings& settings);

// "Device:": what `probe` finds on the settings' device and what the
// sysop should know of it; with `ask_modem` then "Modem:", the modem asked
// on a device that opens and is no pseudo-terminal.
void CheckDevice(CheckReport& report, DeviceProbe& probe,
                 const verifier::VerifierSettings& settings, bool ask_modem);

}  // namespace door

#endif  // DOOR_CHECK_CHECK_DEVICE_H_
