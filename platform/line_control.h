// The FOSSIL line-control byte, the argument of function 00h (set rate and
// character format): made from a rate and a character format, and read
// back into them. The door makes it from the caller's connection; the line
// drivers read it to set their port.
#ifndef PLATFORM_LINE_CONTROL_H_
#define PLATFORM_LINE_CONTROL_H_

#include <cstdint>
#include <optional>
#include <span>

namespace platform {

enum class Parity { kNone, kOdd, kEven };

struct LineFormat {
  uint32_t rate = 0;  // bits per second
  int data_bits = 8;  // 5 to 8
  Parity parity = Parity::kNone;
  int stop_bits = 1;  // 1 or 2

  bool operator==(const LineFormat&) const = default;
};

// The eight rates the byte can name, the slowest first: 300 up to 38400.
std::span<const uint32_t> LineControlRates();

// Bits 7-5 the rate (010 300, 011 600, 100 1200, 101 2400, 110 4800,
// 111 9600, 000 19200, 001 38400), bits 4-3 the parity (01 odd, 11 even,
// 00 none; 10 reads as none too), bit 2 the stop bits (0 one, 1 two), bits
// 1-0 the word length (00 five bits up to 11 eight).
LineFormat DecodeLineControl(uint8_t line_control);

// The byte for `format`; none when its rate is not one of the eight, its
// word length not 5 to 8 or its stop bits not 1 or 2. No parity is 00.
std::optional<uint8_t> MakeLineControl(const LineFormat& format);

}  // namespace platform

#endif  // PLATFORM_LINE_CONTROL_H_
