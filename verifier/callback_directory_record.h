// One entry of the callback directory: a number that has been verified, who
// verified it, when, and the user record it belongs to. 58 bytes.
#ifndef VERIFIER_CALLBACK_DIRECTORY_RECORD_H_
#define VERIFIER_CALLBACK_DIRECTORY_RECORD_H_

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "bbsfiles/counted_string.h"
#include "platform/byte_order.h"
#include "platform/clock.h"

namespace verifier {

class CallbackDirectoryRecord {
 public:
  static constexpr size_t kSize = 58;
  static constexpr size_t kPhoneOffset = 0;
  static constexpr size_t kPhoneSize = 12;
  static constexpr size_t kNameOffset = 12;
  static constexpr size_t kNameRoom = 35;
  static constexpr size_t kNameSize = kNameRoom + 1;  // length byte and room
  static constexpr size_t kDateOffset = 48;
  static constexpr size_t kDateSize = 8;
  static constexpr size_t kUserRecordNumberOffset = 56;

  // The 12 characters of the phone field as the host had them.
  std::string phone() const;
  // The same, in place.
  std::string_view phone_field() const {
    return {reinterpret_cast<const char*>(&bytes_[kPhoneOffset]), kPhoneSize};
  }
  // Stores the first 12 bytes of `phone`; a shorter text is padded with NULs.
  void set_phone(const std::string& phone);

  bbsfiles::CountedString name() const { return {&bytes_[kNameOffset], kNameRoom}; }
  // The counted characters of the name in place (name().Text() without the
  // copy): a length byte above the room counts as the room.
  std::string_view name_text() const {
    return {reinterpret_cast<const char*>(&bytes_[kNameOffset + 1]),
            std::min<size_t>(bytes_[kNameOffset], kNameRoom)};
  }
  // Copies a whole counted-string field of room 35 (36 bytes: the length
  // byte and the room, whatever the length says).
  void set_name_field(const uint8_t* field);

  // "MM-DD-YY".
  std::string date() const;
  std::string_view date_field() const {
    return {reinterpret_cast<const char*>(&bytes_[kDateOffset]), kDateSize};
  }
  void set_date(const platform::LocalDateTime& when);

  uint16_t userRecordNumber() const {
    return platform::GetU16(bytes_.data(), kUserRecordNumberOffset);
  }
  void set_userRecordNumber(uint16_t value) {
    platform::PutU16(bytes_.data(), kUserRecordNumberOffset, value);
  }

  std::array<uint8_t, kSize>& bytes() { return bytes_; }
  const std::array<uint8_t, kSize>& bytes() const { return bytes_; }

 private:
  std::array<uint8_t, kSize> bytes_{};
};
// Read straight from the file, a block of records at a time.
static_assert(sizeof(CallbackDirectoryRecord) == CallbackDirectoryRecord::kSize);
static_assert(std::is_trivially_copyable_v<CallbackDirectoryRecord>);

// The date as the directory stores it: month, day and the year's last two
// digits, two digits each, joined by "-".
std::string DirectoryDate(const platform::LocalDateTime& when);

}  // namespace verifier

#endif  // VERIFIER_CALLBACK_DIRECTORY_RECORD_H_
