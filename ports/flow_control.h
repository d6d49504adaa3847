// The port's flow control, which a FOSSIL driver has from its
// configuration, not from the door's calls: its setting's names.
#ifndef PORTS_FLOW_CONTROL_H_
#define PORTS_FLOW_CONTROL_H_

#include <string>
#include <string_view>

namespace ports {

// Flow control between the port and the modem. kKeep leaves the port's own
// hardware setting alone.
enum class FlowControl { kKeep, kNone, kXonXoff, kRtsCts };

// "RTSCTS", "XONXOFF" or "NONE" in any letter case; empty is kKeep. False
// for any other text (`flow` is then kKeep).
bool ParseFlowControl(std::string_view text, FlowControl* flow);
// "RTS/CTS", "XON/XOFF", "none" (and "as the port has it" for kKeep).
std::string FlowControlName(FlowControl flow);

}  // namespace ports

#endif  // PORTS_FLOW_CONTROL_H_
