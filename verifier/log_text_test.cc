#include "verifier/log_text.h"

#include <string>

#include "gtest/gtest.h"

namespace verifier {
namespace {

TEST(LogTextTest, FileFormShowsLineBreaksAndKeepsEverythingElse) {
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
      {std::string("\0\x1b[2J\x7f\xff\x1a", 8), std::string("\0\x1b[2J\x7f\xff\x1a", 8)},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(LogFileText(c.in), c.out) << c.in;
}

// The file form can be read back to the exact bytes: it is a code, not a
// loss.
std::string Decode(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    const char next = text.at(++i);
    out += next == 'r' ? '\r' : next == 'n' ? '\n' : next;
  }
  return out;
}

TEST(LogTextTest, FileFormDecodesToTheOriginalBytes) {
  std::string every_byte;
  for (int c = 0; c < 256; ++c) every_byte += static_cast<char>(c);
  for (const std::string& text : {every_byte, std::string("\\\\n\r\r\n\n\\")}) {
    const std::string coded = LogFileText(text);
    EXPECT_EQ(coded.find_first_of("\r\n"), std::string::npos);
    EXPECT_EQ(Decode(coded), text);
  }
}

TEST(LogTextTest, TerminalFormHasNoControlOrHighByte) {
  EXPECT_EQ(TerminalSafeText(LogFileText("Joe\x1b]0;owned\a\r\n\x9b\xe9")),
            "Joe\\x1B]0;owned\\x07\\r\\n\\x9B\\xE9");
  std::string every_byte;
  for (int c = 0; c < 256; ++c) every_byte += static_cast<char>(c);
  for (char c : TerminalSafeText(LogFileText(every_byte))) {
    EXPECT_GE(static_cast<unsigned char>(c), 0x20);
    EXPECT_LT(static_cast<unsigned char>(c), 0x7F);
  }
}

TEST(LogTextTest, FileFormIsReadBackToTheBytes) {
  std::string every_byte;
  for (int c = 0; c < 256; ++c) every_byte += static_cast<char>(c);
  for (const std::string& text : {every_byte, std::string("\\\\n\r\r\n\n\\x41\\"), std::string()})
    EXPECT_EQ(LogFileBytes(LogFileText(text)), text);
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
