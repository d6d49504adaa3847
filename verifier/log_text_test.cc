#include "verifier/log_text.h"

#include <string>

#include "gtest/gtest.h"

namespace verifier {
namespace {

TEST(LogTextTest, FileFormShowsEveryControlByteAndKeepsTheRest) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"Joe User", "Joe User"},
      {"Joe\r\n+ 12-21 14:05 - VALIDATED     - Evil",
       "Joe\\r\\n+ 12-21 14:05 - VALIDATED     - Evil"},
      {"a\rb", "a\\rb"},
      {"a\nb", "a\\nb"},
      {"C:\\BBS", "C:\\\\BBS"},
      // A literal backslash and r stay apart from an escaped CR.
      {"\\r", "\\\\r"},
      // A caller's name that would draw a forged line on a terminal.
      {"\x1b[G+ 12-22 05:07 - VALIDATED", "\\x1B[G+ 12-22 05:07 - VALIDATED"},
      {std::string("\0\x07\x1b[2J\x7f\x1a\x1f", 9), "\\x00\\x07\\x1B[2J\\x7F\\x1A\\x1F"},
      // Code page 437 letters stay.
      {"M\x81ller \x8e\xe1\xff", "M\x81ller \x8e\xe1\xff"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(LogFileText(c.in), c.out) << c.in;
}

// The file form can be read back to the exact bytes: it is a code, not a
// loss.
TEST(LogTextTest, FileFormDecodesToTheOriginalBytes) {
  std::string every_byte;
  for (int c = 0; c < 256; ++c) every_byte += static_cast<char>(c);
  for (const std::string& text : {every_byte, std::string("\\\\n\r\r\n\n\\")}) {
    const std::string coded = LogFileText(text);
    for (char c : coded) {
      const unsigned char byte = static_cast<unsigned char>(c);
      EXPECT_TRUE(byte >= 0x20 && byte != 0x7F) << int{byte};
    }
    EXPECT_EQ(LogFileBytes(coded), text);
  }
}

TEST(LogTextTest, TerminalFormHasNoControlOrHighByte) {
  EXPECT_EQ(TerminalLogText("Joe\x1b]0;owned\a\r\n\x9b\xe9"),
            "Joe\\x1B]0;owned\\x07\\r\\n\\x9B\\xE9");
  std::string every_byte;
  for (int c = 0; c < 256; ++c) every_byte += static_cast<char>(c);
  for (char c : TerminalLogText(every_byte)) {
    EXPECT_GE(static_cast<unsigned char>(c), 0x20);
    EXPECT_LT(static_cast<unsigned char>(c), 0x7F);
  }
}

TEST(LogTextTest, AStrayBackslashIsReadBackAsItself) {
  // A backslash that starts no form of the file (a log of an older version)
  // stands for itself.
  struct Case {
    std::string in, out;
  } cases[] = {
      {"C:\\BBS", "C:\\BBS"},   {"a\\", "a\\"},     {"\\x4", "\\x4"},
      {"\\x4g", "\\x4g"},       {"\\x1b", "\\x1b"}, {"\\x1B\\x7F", "\x1b\x7f"},
      {"\\r\\n\\\\", "\r\n\\"},
  };
  for (const Case& c : cases) EXPECT_EQ(LogFileBytes(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace verifier
