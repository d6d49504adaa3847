/*
 * Sets or clears one bit in four consecutive flag bytes, so index 3 with bit 4 is mask 0x10 at
 * byte 122.
 */
#include "bbsfiles/user_record.h"

namespace bbsfiles {

void UserRecord::ChangeFlag(int flag_byte_index, int bit, bool clear) {
  if (flag_byte_index < 1 || flag_byte_index > 4 || bit < 0 || bit > 7) return;
  uint8_t& flags = bytes_[kFlagsOffset + static_cast<size_t>(flag_byte_index - 1)];
  const uint8_t mask = static_cast<uint8_t>(1u << bit);
  flags = clear ? static_cast<uint8_t>(flags & ~mask) : static_cast<uint8_t>(flags | mask);
}

}  // namespace bbsfiles
