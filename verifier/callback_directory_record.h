// One record of the verifier's callback directory, 58 bytes: the number
// called back, the caller's name field, the date of the screening and the
// caller's user record number.
#ifndef VERIFIER_CALLBACK_DIRECTORY_RECORD_H_
#define VERIFIER_CALLBACK_DIRECTORY_RECORD_H_

#include <array>
#include <cstddef>
#include <cstdint>

#include "bbsfiles/byte_order.h"

namespace verifier {

class CallbackDirectoryRecord {
 public:
  static constexpr size_t kSize = 58;
  static constexpr size_t kPhoneOffset = 0;  // 12 bytes, as in the host's phone field
  static constexpr size_t kPhoneSize = 12;
  static constexpr size_t kNameOffset = 12;  // length byte and room of 35, copied whole
  static constexpr size_t kNameSize = 36;
  static constexpr size_t kDateOffset = 48;  // MM-DD-YY
  static constexpr size_t kDateSize = 8;
  static constexpr size_t kUserRecordNumberOffset = 56;  // 16-bit little-endian

  uint16_t userRecordNumber() const {
    return bbsfiles::GetU16(bytes_.data(), kUserRecordNumberOffset);
  }
  void set_userRecordNumber(uint16_t value) {
    bbsfiles::PutU16(bytes_.data(), kUserRecordNumberOffset, value);
  }

  std::array<uint8_t, kSize>& bytes() { return bytes_; }
  const std::array<uint8_t, kSize>& bytes() const { return bytes_; }

 private:
  std::array<uint8_t, kSize> bytes_{};
};

}  // namespace verifier

#endif  // VERIFIER_CALLBACK_DIRECTORY_RECORD_H_
