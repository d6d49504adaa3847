/*
 * Reads and fills length-prefixed text fields in place, holding every count to the room so that
 * neither direction passes the field's end.
 */
#include "bbsfiles/counted_string.h"

#include <algorithm>
#include <cstring>

namespace bbsfiles {

std::string CountedString::Text() const {
  size_t length = std::min<size_t>(field_[0], room_);
  return std::string(reinterpret_cast<const char*>(field_ + 1), length);
}

std::string CountedString::Room() const {
  return std::string(reinterpret_cast<const char*>(field_ + 1), room_);
}

void CountedString::Store(uint8_t* field, size_t room, const std::string& text) {
  // The count must also fit its one byte: 300 characters for a room of 400 are stored as 255.
  size_t length = std::min(text.size(), std::min<size_t>(room, 255));
  field[0] = static_cast<uint8_t>(length);
  std::memcpy(field + 1, text.data(), length);
}

}  // namespace bbsfiles
