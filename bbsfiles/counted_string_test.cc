/*
 * Checks that the counted text stops at the room, that the whole room can be read whatever the
 * count, and that storing leaves the later bytes alone.
 */
#include "bbsfiles/counted_string.h"

#include <string>

#include "gtest/gtest.h"

namespace bbsfiles {
namespace {

TEST(CountedStringTest, TextAndRoom) {
  struct Case {
    uint8_t length;
    std::string text;  // expected Text()
  } cases[] = {
      {0, ""},
      {5, "Joe U"},
      {35, "Joe User...........................x"},
      {36, "Joe User...........................x"},  // one above the room
      {40, "Joe User...........................x"},
      {255, "Joe User...........................x"},
  };
  const std::string room = "Joe User...........................x";  // 35 bytes + guard
  for (const Case& c : cases) {
    // One byte more than the 35 of the field under test, so the guard 'x' has a place right behind
    // the room.
    uint8_t field[1 + 36];
    field[0] = c.length;
    std::copy(room.begin(), room.end(), field + 1);
    CountedString s(field, 35);
    // Cutting the expected text to 35 takes the guard off the full-length cases; the short ones
    // pass unchanged.
    EXPECT_EQ(s.Text(), c.text.substr(0, 35)) << int{c.length};
    EXPECT_EQ(s.Room(), room.substr(0, 35));  // never the guard byte after the room
  }
}

TEST(CountedStringTest, PhoneReadAsWholeRoom) {
  // The count of 10 leaves two bytes of the room outside the text.
  uint8_t field[13] = {10, '7', '0', '3', '5', '5', '5', '0', '1', '4', '2', 0x00, 0xE7};
  CountedString phone(field, 12);
  EXPECT_EQ(phone.Text(), "7035550142");
  EXPECT_EQ(phone.Room(), std::string("7035550142\x00\xE7", 12));
}

TEST(CountedStringTest, StoreKeepsBytesAfterTheText) {
  uint8_t field[6] = {5, 'a', 'b', 'c', 'd', 'e'};
  CountedString::Store(field, 5, "XY");
  EXPECT_EQ(field[0], 2);
  EXPECT_EQ(CountedString(field, 5).Room(), "XYcde");
}

}  // namespace
}  // namespace bbsfiles
