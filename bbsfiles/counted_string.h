// The host's text field: one length byte, then a fixed room of characters of
// which only the first (length) count.
#ifndef BBSFILES_COUNTED_STRING_H_
#define BBSFILES_COUNTED_STRING_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace bbsfiles {

class CountedString {
 public:
  // `field` points at the length byte; the room of `room` bytes follows it.
  CountedString(const uint8_t* field, size_t room) : field_(field), room_(room) {}

  // The counted characters; a length byte above the room counts as the room.
  std::string Text() const;
  // Every byte of the room, whatever the length byte says.
  std::string Room() const;
  size_t room() const { return room_; }

  // Stores `text` (cut to the room) with its length; bytes of the room after
  // it are left as they were.
  static void Store(uint8_t* field, size_t room, const std::string& text);

 private:
  const uint8_t* field_;
  size_t room_;
};

}  // namespace bbsfiles

#endif  // BBSFILES_COUNTED_STRING_H_
