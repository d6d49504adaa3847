// The forms of text the sysop's reports share: counts with their noun in
// agreement ("1 record", "2 records"), cells padded to a column, and the
// fields of the CSV (RFC 4180) the tools write. Text from outside is made
// visible first (visible_text.h); these only place it.
//
// Each form comes as a string, and where a listing of a million rows is
// made in a buffer of its own, as a Put form that writes at `out` and
// returns where it ends (those inline, as they run once a cell).
#ifndef PLATFORM_REPORT_TEXT_H_
#define PLATFORM_REPORT_TEXT_H_

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace platform {

// `count` and `noun` (singular, taking a plain "s" in the plural).
std::string Counted(uint64_t count, std::string_view noun);
// `count` and `one` when it is 1, else `more`: "1 process", "2 processes".
std::string Counted(uint64_t count, std::string_view one, std::string_view more);

// `text` with blanks after it up to `width` bytes; a longer text as it is.
std::string PadRight(std::string_view text, size_t width);
// `text` with blanks before it up to `width` bytes: a right-aligned cell.
std::string PadLeft(std::string_view text, size_t width);

// `count` blanks.
inline char* PutSpaces(char* out, size_t count) {
  std::memset(out, ' ', count);
  return out + count;
}
// How many decimal digits `n` takes.
inline size_t DecimalDigits(uint64_t n) {
  size_t digits = 1;
  for (; n >= 10; n /= 10) ++digits;
  return digits;
}
// `n` in decimal, right-aligned in `width` columns (wider when it has more
// digits): room for the larger of `width` and 20 bytes.
inline char* PutNumber(char* out, uint64_t n, size_t width) {
  const size_t digits = DecimalDigits(n);
  if (digits < width) out = PutSpaces(out, width - digits);
  return std::to_chars(out, out + digits, n).ptr;
}

// One CSV field: quoted (a quote inside doubled) when it holds a comma, a
// quote, CR or LF.
std::string CsvField(std::string_view text);
// A CSV field of text that callers typed: one that starts with "=", "+",
// "-", "@", a tab or CR gets a single quote in front, so that no spreadsheet
// takes it for a formula; then as CsvField.
std::string CsvTextField(std::string_view text);
// CsvTextField(text) written at `out`, which has room for
// 2 * text.size() + 3 bytes.
char* PutCsvTextField(std::string_view text, char* out);

}  // namespace platform

#endif  // PLATFORM_REPORT_TEXT_H_
