#include "ports/port_line_factory.h"

#include <utility>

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
  std::string Name() const override { return device_; }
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

}  // namespace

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
