/*
 * Makes one CSV cell of a text: CsvTextField first puts a single quote before a start that looks
 * like a formula, then leaves the quoting to CsvField.
 */
#include "tools/csv_field.h"

namespace tools {

std::string CsvField(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string field = "\"";
  for (char c : text) {
    if (c == '"') field += '"';
    field += c;
  }
  return field + "\"";
}

std::string CsvTextField(std::string_view text) {
  if (!text.empty() && std::string_view("=+-@\t\r").find(text[0]) != std::string_view::npos)
    return CsvField("'" + std::string(text));
  return CsvField(text);
}

}  // namespace tools
