/*
 * Turns the packed line-control byte into separate settings, and flow control words into an enum
 * and back into display text. The functions keep no state and do not touch a port.
 */
#include "ports/line_control.h"

#include "platform/visible_text.h"

namespace ports {

LineFormat DecodeLineControl(uint8_t line_control) {
  static constexpr uint32_t kRates[8] = {19200, 38400, 300, 600, 1200, 2400, 4800, 9600};
  LineFormat format;
  // Three bits index eight entries, so no byte falls outside the table: 0xA3 >> 5 is 5, which
  // gives 2400.
  format.rate = kRates[(line_control >> 5) & 0x07];
  switch ((line_control >> 3) & 0x03) {
    case 1:
      format.parity = Parity::kOdd;
      break;
    case 3:
      format.parity = Parity::kEven;
      break;
    default:
      format.parity = Parity::kNone;
      break;
  }
  format.stop_bits = (line_control & 0x04) ? 2 : 1;
  format.data_bits = 5 + (line_control & 0x03);
  return format;
}

bool ParseFlowControl(std::string_view text, FlowControl* flow) {
  const std::string upper = platform::UpperCaseAscii(std::string(text));
  *flow = FlowControl::kKeep;
  // `flow` is already kKeep here, which serves both empty text and the refusal below.
  if (upper.empty()) return true;
  if (upper == "RTSCTS") {
    *flow = FlowControl::kRtsCts;
  } else if (upper == "XONXOFF") {
    *flow = FlowControl::kXonXoff;
  } else if (upper == "NONE") {
    *flow = FlowControl::kNone;
  } else {
    return false;
  }
  return true;
}

std::string FlowControlName(FlowControl flow) {
  switch (flow) {
    case FlowControl::kRtsCts:
      return "RTS/CTS";
    case FlowControl::kXonXoff:
      return "XON/XOFF";
    case FlowControl::kNone:
      return "none";
    case FlowControl::kKeep:
      // Leaves the switch for the shared return, which also answers a value outside the enum.
      break;
  }
  return "as the port has it";
}

}  // namespace ports
