#include "ports/port_line_factory.h"

#include <utility>

#include "platform/visible_text.h"
#include "ports/rfc2217_line.h"
#include "ports/serial_line.h"

namespace ports {
namespace {

using platform::LineStatus;
using platform::PortLine;

// A device name of a kind this system cannot open.
class UnknownKindLine : public PortLine {
 public:
  explicit UnknownKindLine(std::string device) : device_(std::move(device)) {}
  bool Open() override { return false; }
  std::string FailureReason() const override {
    return device_ + ": unknown kind of port (use a device path or rfc2217://HOST:PORT)";
  }
  void Close() override {}
  void SetLineControl(uint8_t) override {}
  LineStatus Status() override { return LineStatus{}; }
  void SetDtr(bool) override {}
  void PurgeInput() override {}
  bool TransmitNoWait(uint8_t) override { return true; }
  int Peek() override { return -1; }
  int Receive() override { return -1; }

 private:
  std::string device_;
};

bool HasScheme(const std::string& name, std::string* scheme) {
  size_t mark = name.find("://");
  if (mark == std::string::npos || mark == 0) return false;
  for (size_t i = 0; i < mark; ++i) {
    char c = name[i];
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    if (!letter && !(i > 0 && other)) return false;
  }
  *scheme = platform::LowerCaseAscii(name.substr(0, mark));
  return true;
}

}  // namespace

PortKind KindOfPort(const std::string& name) {
  std::string scheme;
  if (!HasScheme(name, &scheme)) return PortKind::kDevicePath;
  return scheme == "rfc2217" ? PortKind::kRfc2217 : PortKind::kUnknown;
}

std::string PortDeviceName(const std::string& device, int16_t port_number) {
  if (!device.empty()) return device;
  return "/dev/ttyS" + std::to_string(port_number);
}

bool IsNetworkName(const std::string& name) {
  return KindOfPort(name) != PortKind::kDevicePath;
}

std::unique_ptr<PortLine> MakePortLine(const PortOptions& options, platform::TickSchedule& ticks) {
  std::string name = PortDeviceName(options.device, options.port_number);
  switch (KindOfPort(name)) {
    case PortKind::kRfc2217:
      return std::make_unique<Rfc2217Line>(name, options.lockbaud, options.flow, ticks);
    case PortKind::kUnknown:
      return std::make_unique<UnknownKindLine>(name);
    case PortKind::kDevicePath:
      break;
  }
  return std::make_unique<SerialLine>(name, options.lockbaud, options.flow, ticks,
                                      options.lock_directory);
}

}  // namespace ports
