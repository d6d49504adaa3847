// The PC's code page 437 shown on a UTF-8 terminal: every byte has a glyph,
// the control range included (01h is a smiling face, 1Bh a left arrow).
#ifndef PLATFORM_CP437_H_
#define PLATFORM_CP437_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// The UTF-8 glyph of one byte. 00h shows as a blank, 20h to 7Eh as
// themselves, FFh as a no-break space.
std::string_view Cp437Glyph(uint8_t byte);
// Every byte of `text` as its glyph.
std::string Cp437ToUtf8(std::string_view text);
// The bytes whose glyphs the UTF-8 `text` spells, into `bytes`: a character
// below 80h is that byte, any other the byte whose glyph it is (\u00FC,
// u with diaeresis, is 81h). False when `text` is not UTF-8 or holds a
// character that is no glyph of the code page.
bool Utf8ToCp437(std::string_view text, std::string* bytes);

}  // namespace platform

#endif  // PLATFORM_CP437_H_
