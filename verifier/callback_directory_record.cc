/*
 * Moves phone, name and date in and out of their fixed places in the record's byte array, where
 * each setter writes its whole field and nothing beyond it.
 */
#include "verifier/callback_directory_record.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace verifier {

namespace {

// Two decimal digits of `value`, whatever its range, so the field never
// grows past its room.
void PutTwoDigits(char* out, int value) {
  // The remainder keeps two digits of any value: 2024 gives 24, 2100 gives 00.
  unsigned v = static_cast<unsigned>(value < 0 ? -value : value) % 100;
  out[0] = static_cast<char>('0' + v / 10);
  out[1] = static_cast<char>('0' + v % 10);
}

}  // namespace

std::string DirectoryDate(const platform::LocalDateTime& when) {
  char text[8];
  PutTwoDigits(text, when.month);
  text[2] = '-';
  PutTwoDigits(text + 3, when.day);
  text[5] = '-';
  PutTwoDigits(text + 6, when.year);
  // The array has no terminating NUL, so the length must be passed.
  return std::string(text, sizeof text);
}

std::string CallbackDirectoryRecord::phone() const {
  return std::string(reinterpret_cast<const char*>(&bytes_[kPhoneOffset]), kPhoneSize);
}

void CallbackDirectoryRecord::set_phone(const std::string& phone) {
  // Clearing first keeps the end of a longer, earlier number from showing behind a shorter one.
  std::fill_n(&bytes_[kPhoneOffset], kPhoneSize, 0);
  std::memcpy(&bytes_[kPhoneOffset], phone.data(), std::min(phone.size(), kPhoneSize));
}

// `field` must have 36 readable bytes, even for a short name.
void CallbackDirectoryRecord::set_name_field(const uint8_t* field) {
  std::memcpy(&bytes_[kNameOffset], field, kNameSize);
}

std::string CallbackDirectoryRecord::date() const {
  return std::string(reinterpret_cast<const char*>(&bytes_[kDateOffset]), kDateSize);
}

void CallbackDirectoryRecord::set_date(const platform::LocalDateTime& when) {
  std::string text = DirectoryDate(when);
  std::memcpy(&bytes_[kDateOffset], text.data(), kDateSize);
}

}  // namespace verifier
