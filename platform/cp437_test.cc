#include "platform/cp437.h"

#include <string>

#include "gtest/gtest.h"

namespace platform {
namespace {

std::string FromHex(const std::string& hex) {
  // A trailing odd hex digit is dropped, because the loop needs a whole pair.
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

TEST(Cp437Test, UpperHalfMatchesTheCodePage) {
  // The UTF-8 of bytes 80h to FFh in code page 437, taken from an independent
  // codec table.
  const std::string expected = FromHex(
      "c387c3bcc3a9c3a2c3a4c3a0c3a5c3a7c3aac3abc3a8c3afc3aec3acc384c385c389c3a6c386c3b4c3b6c3b2c3bb"
      "c3b9c3bfc396c39cc2a2c2a3c2a5e282a7c692c3a1c3adc3b3c3bac3b1c391c2aac2bac2bfe28c90c2acc2bdc2bc"
      "c2a1c2abc2bbe29691e29692e29693e29482e294a4e295a1e295a2e29596e29595e295a3e29591e29597e2959de2"
      "959ce2959be29490e29494e294b4e294ace2949ce29480e294bce2959ee2959fe2959ae29594e295a9e295a6e295"
      "a0e29590e295ace295a7e295a8e295a4e295a5e29599e29598e29592e29593e295abe295aae29498e2948ce29688"
      "e29684e2968ce29690e29680ceb1c39fce93cf80cea3cf83c2b5cf84cea6ce98cea9ceb4e2889ecf86ceb5e288a9"
      "e289a1c2b1e289a5e289a4e28ca0e28ca1c3b7e28988c2b0e28899c2b7e2889ae281bfc2b2e296a0c2a0");
  std::string upper;
  // The counter is an int: a uint8_t would wrap from FFh to 0 and never end the loop.
  for (int b = 0x80; b <= 0xFF; ++b) upper.push_back(static_cast<char>(b));
  EXPECT_EQ(Cp437ToUtf8(upper), expected);
}

TEST(Cp437Test, ControlRangeShowsGlyphsNeverControls) {
  struct Case {
    uint8_t byte;
    const char* glyph;
  } cases[] = {
      {0x00, " "}, {0x01, "☺"}, {0x07, "•"}, {0x08, "◘"}, {0x0A, "◙"}, {0x0D, "♪"}, {0x1A, "→"},
      {0x1B, "←"}, {0x1F, "▼"}, {0x7F, "⌂"}, {'A', "A"},  {'~', "~"},  {' ', " "},
  };
  for (const Case& c : cases) EXPECT_EQ(Cp437Glyph(c.byte), c.glyph) << int(c.byte);
  for (int b = 0; b < 256; ++b) {
    // Read as unsigned char, since a signed char makes UTF-8 bytes such as E2h negative and so
    // below 20h.
    for (unsigned char u : Cp437Glyph(static_cast<uint8_t>(b))) {
      EXPECT_FALSE(u < 0x20 || u == 0x7F) << "byte " << b << " emits a control";
    }
  }
}

TEST(Cp437Test, Utf8TextBecomesTheBytesOfItsGlyphs) {
  struct Case {
    std::string text;
    bool ok;
    std::string bytes;
  } cases[] = {
      {"M\u00fcller", true, "M\x81ller"},
      {"J\u00fcrgen M\u00fcller", true, "J\x81rgen M\x81ller"},
      {"GR\u00dcN \u2554\u2550\u2557", true, "GR\x9AN \xC9\xCD\xBB"},
      {"Joe User", true, "Joe User"},  // ASCII is itself; a blank is 20h, never 00h
      {"\u263a", true, "\x01"},        // the glyph of a control byte
      {"\u2302", true, "\x7F"},
      {"\u00a0", true, "\xFF"},
      {"M\x81ller", false, ""},   // code page 437 already, not UTF-8
      {"\u00cb", false, ""},      // E with diaeresis: no glyph of the page
      {"\u20ac", false, ""},      // the euro sign
      {"\U0001F600", false, ""},  // four bytes
      {"\xC3", false, ""},        // cut short
      {"\xE2\x95", false, ""},
      {"\xC3\xFC", false, ""},  // no continuation byte
  };
  for (const Case& c : cases) {
    std::string bytes = "left over";
    EXPECT_EQ(Utf8ToCp437(c.text, &bytes), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(bytes, c.bytes) << c.text;
    }
  }
  // Every byte but 00h (a blank, which is 20h) comes back from its glyph.
  for (int b = 1; b < 256; ++b) {
    std::string bytes;
    ASSERT_TRUE(Utf8ToCp437(Cp437Glyph(static_cast<uint8_t>(b)), &bytes)) << b;
    EXPECT_EQ(bytes, std::string(1, static_cast<char>(b))) << b;
  }
}

}  // namespace
}  // namespace platform
