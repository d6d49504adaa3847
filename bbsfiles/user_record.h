// One user of the host's users.bbs, 158 bytes, and the 32 user flags A1..D8.
#ifndef BBSFILES_USER_RECORD_H_
#define BBSFILES_USER_RECORD_H_

#include <array>
#include <cstddef>
#include <cstdint>

#include "bbsfiles/counted_string.h"

namespace bbsfiles {

class UserRecord {
 public:
  static constexpr size_t kSize = 158;
  static constexpr size_t kNameOffset = 0;
  static constexpr size_t kNameRoom = 35;
  static constexpr size_t kPasswordOffset = 62;
  static constexpr size_t kPasswordRoom = 15;
  static constexpr size_t kPhone1Offset = 78;
  static constexpr size_t kPhone2Offset = 91;
  static constexpr size_t kPhoneRoom = 12;
  static constexpr size_t kFlagsOffset = 120;  // flag bytes A, B, C, D

  CountedString name() const { return {&bytes_[kNameOffset], kNameRoom}; }
  CountedString password() const { return {&bytes_[kPasswordOffset], kPasswordRoom}; }
  CountedString phone1() const { return {&bytes_[kPhone1Offset], kPhoneRoom}; }
  CountedString phone2() const { return {&bytes_[kPhone2Offset], kPhoneRoom}; }

  // Flag byte 1 (A) to 4 (D).
  uint8_t FlagByte(int flag_byte_index) const {
    return bytes_[kFlagsOffset + static_cast<size_t>(flag_byte_index - 1)];
  }
  // Clears or sets bit `bit` (0..7) of flag byte `flag_byte_index` (1..4);
  // no other bit or byte changes. Out-of-range arguments change nothing.
  void ChangeFlag(int flag_byte_index, int bit, bool clear);

  std::array<uint8_t, kSize>& bytes() { return bytes_; }
  const std::array<uint8_t, kSize>& bytes() const { return bytes_; }

 private:
  std::array<uint8_t, kSize> bytes_{};
};

}  // namespace bbsfiles

#endif  // BBSFILES_USER_RECORD_H_
