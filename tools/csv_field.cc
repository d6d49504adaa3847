/*
 * Turns text into one CSV field, enclosed in quotes with inner quotes doubled only when it holds a
 * comma, quote or line break; the text variants also put an apostrophe before a leading formula
 * character.
 */
#include "tools/csv_field.h"

#include <array>
#include <cstring>

namespace tools {

namespace {

// The bytes that make a field quoted.
constexpr std::array<bool, 256> kQuoted = [] {
  std::array<bool, 256> quoted{};
  for (unsigned char c : {',', '"', '\r', '\n'}) quoted[c] = true;
  return quoted;
}();

bool StartsAFormula(std::string_view text) {
  return !text.empty() && std::string_view("=+-@\t\r").find(text[0]) != std::string_view::npos;
}

// `prefix` (which needs no quoting) and `text` as one field at `out`.
char* PutField(std::string_view prefix, std::string_view text, char* out) {
  bool quoted = false;
  // Where char is signed, a byte above 127 would index negatively without the cast.
  for (char c : text) quoted |= kQuoted[static_cast<unsigned char>(c)];
  if (quoted) *out++ = '"';
  out = std::copy(prefix.begin(), prefix.end(), out);
  if (!quoted) return std::copy(text.begin(), text.end(), out);
  for (char c : text) {
    if (c == '"') *out++ = '"';
    *out++ = c;
  }
  *out++ = '"';
  return out;
}

std::string Field(std::string_view prefix, std::string_view text) {
  // Worst case: every byte is a quote and doubles, plus the two enclosing quotes.
  std::string field(2 * text.size() + prefix.size() + 2, '\0');
  field.resize(PutField(prefix, text, field.data()) - field.data());
  return field;
}

}  // namespace

std::string CsvField(std::string_view text) {
  return Field("", text);
}

std::string CsvTextField(std::string_view text) {
  return Field(StartsAFormula(text) ? "'" : "", text);
}

// `out` needs room for up to 2 * text.size() + 3 bytes; no terminator is written, and the field's
// end is returned: =a"b becomes "'=a""b", 8 bytes.
char* PutCsvTextField(std::string_view text, char* out) {
  return PutField(StartsAFormula(text) ? "'" : "", text, out);
}

}  // namespace tools
