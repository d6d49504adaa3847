#include "platform/visible_text.h"

#include <cstdint>
#include <cstdio>
#include <string>

#include "gtest/gtest.h"
#include "platform/cp437.h"

namespace platform {
namespace {

// Each byte stands at the index equal to its value, which the tests may use to tell which byte
// they look at.
std::string EveryByte() {
  std::string bytes;
  for (int c = 0; c < 256; ++c) bytes += static_cast<char>(c);
  return bytes;
}

TEST(CaseFoldTest, OnlyTheAsciiLettersChange) {
  // The text with a NUL inside is built with its length, 8, because a plain literal would end at
  // the NUL.
  struct Case {
    std::string in, upper, lower;
  } cases[] = {
      {"azAZ09_{}`@\xe9\xc9 x", "AZAZ09_{}`@\xe9\xc9 X", "azaz09_{}`@\xe9\xc9 x"},
      // The bytes beside the letters' ranges, and their upper-half images.
      {"@AZ[`az{", "@AZ[`AZ{", "@az[`az{"},
      {"\xc1\xda\xe1\xfa", "\xc1\xda\xe1\xfa", "\xc1\xda\xe1\xfa"},
      {std::string("a\0Z\r\n\x1b\x7f\\", 8), std::string("A\0Z\r\n\x1b\x7f\\", 8),
       std::string("a\0z\r\n\x1b\x7f\\", 8)},
      {"RfC2217://", "RFC2217://", "rfc2217://"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UpperCaseAscii(c.in), c.upper) << c.in;
    EXPECT_EQ(LowerCaseAscii(c.in), c.lower) << c.in;
  }
}

TEST(CaseFoldTest, ByteFormsAgreeWithTheTextForms) {
  const std::string all = EveryByte();
  const std::string upper = UpperCaseAscii(all), lower = LowerCaseAscii(all);
  for (size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(UpperCaseAscii(all[i]), upper[i]) << i;
    EXPECT_EQ(LowerCaseAscii(all[i]), lower[i]) << i;
    // The index is also the byte's value here. A letter changes in exactly one of the two folds,
    // and any other byte must stay the same in both.
    const bool letter = (i >= 'a' && i <= 'z') || (i >= 'A' && i <= 'Z');
    EXPECT_EQ(upper[i] == all[i] && lower[i] == all[i], !letter) << i;
  }
}

// Every form over the bytes that tell them apart: NUL, tab, CR, LF, ESC,
// blank, quote, backslash, tilde, 7Fh, 80h, 9Bh (a one-byte CSI), E9h, FEh
// and FFh (a no-break space in code page 437).
TEST(VisibleTextTest, EachFormShowsTheEdgeBytes) {
  struct Case {
    std::string in, terminal, journal, console, visible, quoted, cp437_journal;
  } cases[] = {
      {std::string(1, '\0'), "\\x00", "\\x00", "\\x00", "\\x00", "\"\\x00\"", "\\x00"},
      {"\t", "\\x09", "\t", "\\x09", "\\x09", "\"\\x09\"", "\\x09"},
      {"\r", "\\x0D", "\\x0D", "\\x0D", "\\x0D", "\"\\x0D\"", "\\x0D"},
      {"\n", "\\x0A", "\\x0A", "\\x0A", "\\x0A", "\"\\x0A\"", "\\x0A"},
      {"\x1b", "\\x1B", "\\x1B", "\\x1B", "\\x1B", "\"\\x1B\"", "\\x1B"},
      {"\x1f", "\\x1F", "\\x1F", "\\x1F", "\\x1F", "\"\\x1F\"", "\\x1F"},
      {" ", " ", " ", " ", " ", "\" \"", " "},
      {"\"", "\"", "\"", "\"", "\"", "\"\\\"\"", "\""},
      {"\\", "\\", "\\", "\\", "\\\\", "\"\\\\\"", "\\"},
      {"~", "~", "~", "~", "~", "\"~\"", "~"},
      {"\x7f", "\\x7F", "\\x7F", "\\x7F", "\\x7F", "\"\\x7F\"", "\\x7F"},
      {"\x80", "\\x80", "\x80", "\x80", "\xc3\x87", "\"\xc3\x87\"", "\xc3\x87"},
      {"\x9b", "\\x9B", "\x9b", "\x9b", "\xc2\xa2", "\"\xc2\xa2\"", "\xc2\xa2"},
      {"\xe9", "\\xE9", "\xe9", "\xe9", "\xce\x98", "\"\xce\x98\"", "\xce\x98"},
      {"\xfe", "\\xFE", "\xfe", "\xfe", "\xe2\x96\xa0", "\"\xe2\x96\xa0\"", "\xe2\x96\xa0"},
      {"\xff", "\\xFF", "\xff", "\xff", "\\xFF", "\"\\xFF\"", "\xc2\xa0"},
      // A text already escaped keeps its form only where a backslash is kept.
      {"a\\x41", "a\\x41", "a\\x41", "a\\x41", "a\\\\x41", "\"a\\\\x41\"", "a\\x41"},
      {"Joe\x1b]0;owned\x07 \"x\"", "Joe\\x1B]0;owned\\x07 \"x\"", "Joe\\x1B]0;owned\\x07 \"x\"",
       "Joe\\x1B]0;owned\\x07 \"x\"", "Joe\\x1B]0;owned\\x07 \"x\"",
       "\"Joe\\x1B]0;owned\\x07 \\\"x\\\"\"", "Joe\\x1B]0;owned\\x07 \"x\""},
      {"", "", "", "", "", "\"\"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TerminalSafeText(c.in), c.terminal) << c.in;
    EXPECT_EQ(JournalText(c.in), c.journal) << c.in;
    EXPECT_EQ(ConsoleText(c.in), c.console) << c.in;
    EXPECT_EQ(VisibleText(c.in), c.visible) << c.in;
    EXPECT_EQ(QuotedText(c.in), c.quoted) << c.in;
    EXPECT_EQ(Cp437JournalText(c.in), c.cp437_journal) << c.in;
  }
}

TEST(VisibleTextTest, NoFormLetsAControlThrough) {
  const std::string all = EveryByte();
  for (char c : TerminalSafeText(all)) {
    EXPECT_GE(static_cast<unsigned char>(c), 0x20);
    EXPECT_LT(static_cast<unsigned char>(c), 0x7F);
  }
  // The journal keeps tabs; no other control is left in any form.
  struct Form {
    std::string shown;
    bool tabs;
  } forms[] = {{JournalText(all), true},
               {ConsoleText(all), false},
               {Cp437JournalText(all), false},
               {VisibleText(all), false},
               {QuotedText(all, 256), false}};
  for (const Form& form : forms) {
    for (char c : form.shown) {
      const auto byte = static_cast<unsigned char>(c);
      EXPECT_TRUE((byte >= 0x20 && byte != 0x7F) || (form.tabs && byte == '\t')) << int{byte};
    }
  }
}

// What a sysop reads for one byte, written out by its range: printable
// ASCII as itself, a backslash doubled, 80h to FEh as the code page's
// glyph, every other byte \xHH.
std::string ShownByte(int b) {
  if (b == '\\') return "\\\\";
  if (b >= 0x20 && b <= 0x7E) return std::string(1, static_cast<char>(b));
  if (b >= 0x80 && b <= 0xFE) return std::string(Cp437Glyph(static_cast<uint8_t>(b)));
  char hex[5];
  std::snprintf(hex, sizeof hex, "\\x%02X", b);
  return hex;
}

// The table of byte forms holds each byte as VisibleText shows it, with
// the columns a terminal gives it (one a UTF-8 character).
TEST(VisibleTextTest, ByteFormsAreVisibleTextOfEachByte) {
  const VisibleForm* forms = VisibleForms();
  std::string every;
  for (int b = 0; b < 256; ++b) {
    const std::string one(1, static_cast<char>(b));
    const VisibleForm& form = forms[b];
    ASSERT_GE(form.size, 1) << b;
    ASSERT_LE(form.size, 4) << b;
    EXPECT_EQ(std::string(form.text, form.size), ShownByte(b)) << b;
    EXPECT_EQ(VisibleText(one), ShownByte(b)) << b;
    every += ShownByte(b);
  }
  EXPECT_EQ(VisibleText(EveryByte()), every);
  struct Case {
    uint8_t byte;
    int columns;
  } cases[] = {{'A', 1},  {' ', 1},  {'\\', 2}, {0x00, 4}, {0x1B, 4},
               {0x7F, 4}, {0x81, 1}, {0xB0, 1}, {0xFE, 1}, {0xFF, 4}};
  for (const Case& c : cases) EXPECT_EQ(forms[c.byte].columns, c.columns) << int(c.byte);
}

TEST(VisibleTextTest, HexByteIsTwoUpperCaseDigits) {
  struct Case {
    int byte;
    std::string shown;
  } cases[] = {{0x00, "\\x00"}, {0x0A, "\\x0A"}, {0x5C, "\\x5C"}, {0xAB, "\\xAB"}, {0xFF, "\\xFF"}};
  for (const Case& c : cases) {
    // The text already in the string must still be there afterwards, which shows that the function
    // appends.
    std::string out = "<";
    AppendHexByte(out, static_cast<uint8_t>(c.byte));
    EXPECT_EQ(out, "<" + c.shown) << c.byte;
  }
}

TEST(VisibleTextTest, QuotedTextShowsALongTextsFirstBytesAndItsLength) {
  // A text exactly as long as the limit gets no length note. The note gives the size of the input,
  // so five bytes cut to three say 5 even though the escapes make the shown part longer. With
  // limit 0 only the empty quotes and the length remain.
  struct Case {
    std::string in;
    size_t limit;
    std::string shown;
  } cases[] = {
      {"abcdef", 3, "\"abc\"... (6 bytes)"},
      {"abc", 3, "\"abc\""},
      {"a\x01\"bc", 3, "\"a\\x01\\\"\"... (5 bytes)"},
      {"xyz", 0, "\"\"... (3 bytes)"},
      {std::string(201, 'y'), 200, "\"" + std::string(200, 'y') + "\"... (201 bytes)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(QuotedText(c.in, c.limit), c.shown) << c.in;
    std::string appended = "x=";
    // Starting from "x=" shows that the appending form keeps what is already there and otherwise
    // agrees with QuotedText.
    AppendQuotedText(appended, c.in, c.limit);
    EXPECT_EQ(appended, "x=" + c.shown) << c.in;
  }
  // Pins the default limit at 200: 201 bytes are just enough to be cut.
  EXPECT_EQ(QuotedText(std::string(201, 'y')), QuotedText(std::string(201, 'y'), 200));
}

// The console's form changes the control bytes only: every other byte, a
// backslash and the upper half included, is as it was, in its place.
TEST(VisibleTextTest, ConsoleTextChangesOnlyTheControlBytes) {
  std::string expected;
  for (int byte = 0; byte < 256; ++byte) {
    if (byte < 0x20 || byte == 0x7F) {
      AppendHexByte(expected, static_cast<uint8_t>(byte));
    } else {
      expected += static_cast<char>(byte);
    }
  }
  EXPECT_EQ(ConsoleText(EveryByte()), expected);
  EXPECT_EQ(ConsoleText("J\x1b]2;OWNED\x07\x1b[2J \\x1B \x8e\xff"),
            "J\\x1B]2;OWNED\\x07\\x1B[2J \\x1B \x8e\xff");
}

// Moved with the journal's form from the bridge: the door's screen output
// is UTF-8, which the journal shows.
TEST(VisibleTextTest, JournalKeepsTabsAndUtf8) {
  EXPECT_EQ(JournalText("a\tb"), "a\tb");
  EXPECT_EQ(JournalText("\x07\x1b]0;x\x7f"), "\\x07\\x1B]0;x\\x7F");
  // The two bytes of the UTF-8 e acute are both above 7Fh and pass unchanged, where
  // TerminalSafeText would write them as \xC3\xA9.
  EXPECT_EQ(JournalText("caf\xc3\xa9"), "caf\xc3\xa9");
}

}  // namespace
}  // namespace platform
