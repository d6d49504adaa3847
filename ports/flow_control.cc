#include "ports/flow_control.h"

#include "platform/visible_text.h"

namespace ports {

bool ParseFlowControl(std::string_view text, FlowControl* flow) {
  const std::string upper = platform::UpperCaseAscii(std::string(text));
  *flow = FlowControl::kKeep;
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
      break;
  }
  return "as the port has it";
}

}  // namespace ports
