#include "ports/line_control.h"

namespace ports {

LineFormat DecodeLineControl(uint8_t line_control) {
  static constexpr uint32_t kRates[8] = {19200, 38400, 300, 600, 1200, 2400, 4800, 9600};
  LineFormat format;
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

}  // namespace ports
