// The serial driver behind the verifier's port gate, shaped like a FOSSIL
// driver's interrupt 14h: the request word goes in as AX (function number in
// the high byte, its one-byte argument in the low byte), the port number as
// DX, and the driver's AX comes back.
#ifndef PLATFORM_FOSSIL_DRIVER_H_
#define PLATFORM_FOSSIL_DRIVER_H_

#include <cstdint>
#include <string>

namespace platform {

// Function numbers (high byte of AX) that the driver layer answers.
enum FossilFunction : uint8_t {
  kFossilSetRate = 0x00,
  kFossilStatus = 0x03,
  kFossilInitialize = 0x04,
  kFossilDeinitialize = 0x05,
  kFossilDtr = 0x06,
  kFossilPurgeInput = 0x0A,
  kFossilTransmitNoWait = 0x0B,
  kFossilPeek = 0x0C,
  kFossilWriteAnsi = 0x13,
  kFossilWriteBios = 0x15,
};

// Values the driver hands back.
constexpr uint16_t kFossilSignature = 0x1954;    // 04h: driver present, port taken
constexpr uint16_t kStatusCarrier = 0x0080;      // 03h: carrier detect
constexpr uint16_t kStatusOutputEmpty = 0x4000;  // 03h: everything sent
constexpr uint16_t kPeekNothing = 0xFFFF;        // 0Ch: input buffer empty

class FossilDriver {
 public:
  virtual ~FossilDriver() = default;
  // One interrupt 14h call. Functions other than the ones listed above have
  // no effect.
  virtual uint16_t Call(uint16_t ax, uint16_t dx) = 0;
  // After a failed 04h: the device and why it did not open, for the sysop
  // ("/dev/ttyS0: No such file or directory"). Empty when nothing is known.
  virtual std::string FailureReason() const { return {}; }
  // The device behind the port, as the sysop named it ("/dev/ttyS0"), for
  // messages about the line. Empty when the driver has none.
  virtual std::string LineName() const { return {}; }
};

}  // namespace platform

#endif  // PLATFORM_FOSSIL_DRIVER_H_
