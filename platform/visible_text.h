// Text from callers, peers and the BBS's files made safe to show, and the
// ASCII letter case folds every name and keyword comparison uses.
//
// A byte that is not shown as itself is written \x and two upper-case
// hexadecimal digits (ESC is \x1B). The forms differ in which bytes those
// are, for where the text goes:
// - TerminalSafeText, for a terminal that must receive no control at all:
//   every byte below 20h and from 7Fh up;
// - JournalText, for the system journal, which shows UTF-8: the control
//   bytes (below 20h but the tab, and 7Fh), the rest as it is;
// - ConsoleText, for a console that shows the bytes from 80h up as the
//   letters of its code page (bitlatch's output, the result line the DOS
//   side shows): every control byte (below 20h, the tab too, and 7Fh), the
//   rest, a backslash too, as it is;
// - Cp437JournalText, for a code page 437 text (a caller's name) in the
//   journal: the control bytes (below 20h, and 7Fh), the rest as the local
//   screen shows it, 80h to FFh as their glyphs in UTF-8;
// - VisibleText and QuotedText, for a sysop reading a report on a UTF-8
//   terminal: printable ASCII as it is with a backslash doubled, 80h to FEh
//   as their code page 437 glyphs, the rest (00h to 1Fh, 7Fh, FFh) as \xHH,
//   so that a trailing NUL or a blank that explains a mismatch is seen.
#ifndef PLATFORM_VISIBLE_TEXT_H_
#define PLATFORM_VISIBLE_TEXT_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// Upper-cases the letters a to z only; every other byte is unchanged.
std::string UpperCaseAscii(std::string text);
inline char UpperCaseAscii(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
// Lower-cases the letters A to Z only; every other byte is unchanged.
std::string LowerCaseAscii(std::string text);
inline char LowerCaseAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// \x and the two upper-case hexadecimal digits of `byte`, added to `out`.
void AppendHexByte(std::string& out, uint8_t byte);

// Every byte below 20h and from 7Fh up as \xHH; a backslash is kept, so a
// text already in an escaped form keeps that form.
std::string TerminalSafeText(std::string_view text);
// The control bytes (below 20h but the tab, and 7Fh) as \xHH.
std::string JournalText(std::string_view text);
// Every control byte (below 20h, the tab too, and 7Fh) as \xHH; nothing
// else is touched.
std::string ConsoleText(std::string_view text);
// The control bytes (below 20h, and 7Fh) as \xHH, every other byte as its
// code page 437 glyph in UTF-8.
std::string Cp437JournalText(std::string_view bytes);

// Printable ASCII as it is (a backslash doubled), bytes 80h to FEh as their
// code page 437 glyphs, every other byte (00h to 1Fh, 7Fh, FFh) as \xHH.
std::string VisibleText(std::string_view bytes);

// One byte as VisibleText shows it: the first `size` bytes of `text` (1 to
// 4), and the columns that takes on a terminal (one a character). For
// writing many records at a speed: all four bytes of `text` may be copied.
struct VisibleForm {
  char text[4];
  uint8_t size;
  uint8_t columns;
};
// The form of every byte, indexed by the byte.
const VisibleForm* VisibleForms();
// VisibleText between double quotes, a quote inside written \". A text of
// more than `limit` bytes shows its first `limit` bytes and how long it is.
std::string QuotedText(std::string_view bytes, size_t limit = 200);
// QuotedText added to `out`.
void AppendQuotedText(std::string& out, std::string_view bytes, size_t limit = 200);

}  // namespace platform

#endif  // PLATFORM_VISIBLE_TEXT_H_
