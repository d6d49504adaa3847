/*
 * Converts between a one-byte line setting and a LineFormat: the rate sits in bits 7-5, parity in
 * 4-3, stop bits in 2 and data bits in 1-0.
 */
#include "platform/line_control.h"

#include <algorithm>
#include <iterator>

namespace platform {

namespace {

// The rate of each value of bits 7-5.
constexpr uint32_t kRateOfBits[8] = {19200, 38400, 300, 600, 1200, 2400, 4800, 9600};
constexpr uint32_t kRatesAscending[8] = {300, 600, 1200, 2400, 4800, 9600, 19200, 38400};

constexpr uint8_t kParityOdd = 0x08;
constexpr uint8_t kParityEven = 0x18;
constexpr uint8_t kTwoStopBits = 0x04;

}  // namespace

std::span<const uint32_t> LineControlRates() {
  return kRatesAscending;
}

LineFormat DecodeLineControl(uint8_t line_control) {
  LineFormat format;
  format.rate = kRateOfBits[(line_control >> 5) & 0x07];
  // kParityEven has both parity bits set, so it also serves as the mask; 0x10 alone matches
  // neither case and reads as no parity.
  switch (line_control & kParityEven) {
    case kParityOdd:
      format.parity = Parity::kOdd;
      break;
    case kParityEven:
      format.parity = Parity::kEven;
      break;
    default:
      format.parity = Parity::kNone;
      break;
  }
  format.stop_bits = (line_control & kTwoStopBits) ? 2 : 1;
  format.data_bits = 5 + (line_control & 0x03);
  return format;
}

std::optional<uint8_t> MakeLineControl(const LineFormat& format) {
  const auto* rate = std::find(std::begin(kRateOfBits), std::end(kRateOfBits), format.rate);
  if (rate == std::end(kRateOfBits)) return std::nullopt;
  // Keeps the subtraction below within two bits: 9 data bits would give 4, which is the flag for
  // two stop bits.
  if (format.data_bits < 5 || format.data_bits > 8) return std::nullopt;
  if (format.stop_bits != 1 && format.stop_bits != 2) return std::nullopt;
  // The table index is the bit value: 9600 is entry 7, so with 8 data bits, no parity and one stop
  // bit the byte is 0xE0 | 0x03 = 0xE3.
  uint8_t byte = static_cast<uint8_t>((rate - std::begin(kRateOfBits)) << 5);
  if (format.parity == Parity::kOdd) byte |= kParityOdd;
  if (format.parity == Parity::kEven) byte |= kParityEven;
  if (format.stop_bits == 2) byte |= kTwoStopBits;
  byte |= static_cast<uint8_t>(format.data_bits - 5);
  return byte;
}

}  // namespace platform
