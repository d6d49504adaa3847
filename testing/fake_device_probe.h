// Test double of ringhold --check's device probe: a device that opens, or
// fails with the given reason, and remembers what it was asked to open.
#ifndef TESTING_FAKE_DEVICE_PROBE_H_
#define TESTING_FAKE_DEVICE_PROBE_H_

#include <string>
#include <vector>

#include "door/check/check_device.h"

namespace fakes {

class FakeProbe : public door::DeviceProbe {
 public:
  door::DeviceFindings Probe(const ports::PortOptions& options) override {
    asked.push_back(ports::PortDeviceName(options.device, options.port_number));
    flows.push_back(options.flow);
    door::DeviceFindings findings = found;
    findings.failure = failure;
    return findings;
  }
  bool IsPseudoTerminal(const std::string&) override { return pseudo_terminal; }
  std::vector<door::ModemFinding> AskModem(const verifier::VerifierSettings& settings) override {
    modem_asked.push_back(settings.MODEMINIT);
    return modem;
  }
  std::vector<door::ModemFinding> modem;  // what the modem tells
  std::vector<std::string> modem_asked;   // MODEMINIT of each time it was asked
  std::string failure;
  door::DeviceFindings found;  // its notes and warnings
  bool pseudo_terminal = false;
  std::vector<std::string> asked;
  std::vector<ports::FlowControl> flows;
};

}  // namespace fakes

#endif  // TESTING_FAKE_DEVICE_PROBE_H_
