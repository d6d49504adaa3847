/*
 * Checks the filter and the digit test with tables of numbers, control bytes and high-bit bytes.
 */
#include "platform/dial_string.h"

#include <string>

#include "gtest/gtest.h"

namespace platform {
namespace {

TEST(DialStringTest, KeepsOnlyWhatADialStringHolds) {
  struct Case {
    std::string number, dialable;
  } cases[] = {
      {"703-555-0142", "7035550142"},
      {"+1 (703) 555.0142", "17035550142"},
      {std::string("7035550142\0\0", 12), "7035550142"},
      {"*70,555#", "*70,555#"},
      {";S0=1&W\r", "01"},
      {"\x84\xFF", ""},
  };
  // PrintToString escapes NUL and high bytes, which would garble a failure message.
  for (const Case& c : cases)
    EXPECT_EQ(DialableNumber(c.number), c.dialable) << testing::PrintToString(c.number);
  int dial_characters = 0;
  for (int c = 0; c < 256; ++c) dial_characters += IsDialCharacter(static_cast<char>(c));
  // Ten digits and three signs, so no other byte slips in.
  EXPECT_EQ(dial_characters, 13);
}

TEST(DialStringTest, OnlyADigitMakesANumberToDial) {
  // "/" and ":" sit just outside "0" to "9"; B0h and B9h are those digits with the top bit set.
  // The split literal keeps "\0" from absorbing the next 0 as octal.
  struct Case {
    std::string number;
    bool has_digit;
  } cases[] = {
      {"5550142", true},
      {"*#,", false},
      {"", false},
      {"(ABC) DEF-GHIJ", false},
      {"*70,5", true},
      {"\xB0\xB9", false},
      {"/:", false},
      {std::string("\0"
                   "0",
                   2),
       true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(HasDigitToDial(c.number), c.has_digit) << testing::PrintToString(c.number);
}

}  // namespace
}  // namespace platform
