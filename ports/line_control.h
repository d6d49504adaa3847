// The FOSSIL line-control byte of function 00h, decoded into what a serial
// port is set to: rate, word length, parity and stop bits; and the port's
// flow control, which a FOSSIL driver has from its configuration.
#ifndef PORTS_LINE_CONTROL_H_
#define PORTS_LINE_CONTROL_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace ports {

enum class Parity { kNone, kOdd, kEven };

struct LineFormat {
  uint32_t rate = 0;  // bits per second
  int data_bits = 8;  // 5 to 8
  Parity parity = Parity::kNone;
  int stop_bits = 1;  // 1 or 2
};

// Bits 7-5 the rate (010 300, 011 600, 100 1200, 101 2400, 110 4800,
// 111 9600, 000 19200, 001 38400), bits 4-3 the parity (01 odd, 11 even,
// 00 and 10 none), bit 2 the stop bits (0 one, 1 two), bits 1-0 the word
// length (00 five bits up to 11 eight).
LineFormat DecodeLineControl(uint8_t line_control);

// Flow control between the port and the modem. kKeep leaves the port's own
// hardware setting alone.
enum class FlowControl { kKeep, kNone, kXonXoff, kRtsCts };

// "RTSCTS", "XONXOFF" or "NONE" in any letter case; empty is kKeep. False
// for any other text (`flow` is then kKeep).
bool ParseFlowControl(std::string_view text, FlowControl* flow);
// "RTS/CTS", "XON/XOFF", "none" (and "as the port has it" for kKeep).
std::string FlowControlName(FlowControl flow);

}  // namespace ports

#endif  // PORTS_LINE_CONTROL_H_
