/*
 * Builds report cells and CSV fields, with widths measured in bytes. Both CSV forms meet in
 * PutField, which decides on quotes from the text and writes into the caller's buffer; Field wraps
 * it for callers who want a string. A formula is recognised by its first byte alone and gets an
 * apostrophe as its prefix.
 */
#include "platform/report_text.h"

#include <algorithm>
#include <array>

namespace platform {

namespace {

// The bytes that make a field quoted.
constexpr std::array<bool, 256> kQuoted = [] {
  std::array<bool, 256> quoted{};
  for (unsigned char c : {',', '"', '\r', '\n'}) quoted[c] = true;
  return quoted;
}();

// The first bytes that make a spreadsheet take a cell for a formula.
constexpr std::array<bool, 256> kFormulaStart = [] {
  std::array<bool, 256> start{};
  for (unsigned char c : {'=', '+', '-', '@', '\t', '\r'}) start[c] = true;
  return start;
}();

bool StartsAFormula(std::string_view text) {
  // The cast matters where char is signed: a byte of 0x80 or above would index before the table.
  return !text.empty() && kFormulaStart[static_cast<unsigned char>(text[0])];
}

// `prefix` (which needs no quoting) and `text` as one field at `out`.
char* PutField(std::string_view prefix, std::string_view text, char* out) {
  bool quoted = false;
  for (char c : text) quoted |= kQuoted[static_cast<unsigned char>(c)];
  if (quoted) *out++ = '"';
  // The prefix goes inside the opening quote, so a reader that strips the quotes still finds the
  // apostrophe first.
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
  // Sized for the worst case, where every byte is a quote and doubles, plus two enclosing quotes:
  // a lone quote without prefix fills all 4 bytes.
  std::string field(2 * text.size() + prefix.size() + 2, '\0');
  field.resize(PutField(prefix, text, field.data()) - field.data());
  return field;
}

}  // namespace

std::string Counted(uint64_t count, std::string_view noun) {
  std::string text = std::to_string(count) + " ";
  text += noun;
  if (count != 1) text += 's';
  return text;
}

std::string Counted(uint64_t count, std::string_view one, std::string_view more) {
  std::string text = std::to_string(count) + " ";
  text += count == 1 ? one : more;
  return text;
}

std::string PadRight(std::string_view text, size_t width) {
  std::string cell(text);
  if (cell.size() < width) cell.resize(width, ' ');
  return cell;
}

std::string PadLeft(std::string_view text, size_t width) {
  // Without the comparison the unsigned difference would wrap for a text longer than the width.
  std::string cell(text.size() < width ? width - text.size() : 0, ' ');
  cell += text;
  return cell;
}

std::string CsvField(std::string_view text) {
  return Field("", text);
}

std::string CsvTextField(std::string_view text) {
  return Field(StartsAFormula(text) ? "'" : "", text);
}

char* PutCsvTextField(std::string_view text, char* out) {
  return PutField(StartsAFormula(text) ? "'" : "", text, out);
}

}  // namespace platform
