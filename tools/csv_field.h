// Fields of the CSV (RFC 4180) the sysop tools write.
#ifndef TOOLS_CSV_FIELD_H_
#define TOOLS_CSV_FIELD_H_

#include <string>
#include <string_view>

namespace tools {

// One CSV field: quoted (a quote inside doubled) when it holds a comma, a
// quote, CR or LF.
std::string CsvField(std::string_view text);
// A CSV field of text that callers typed: one that starts with "=", "+",
// "-", "@", a tab or CR gets a single quote in front, so that no spreadsheet
// takes it for a formula; then as CsvField.
std::string CsvTextField(std::string_view text);
// CsvTextField(text) written at `out`, which has room for
// 2 * text.size() + 3 bytes; returns where it ends. For many records
// without a string each.
char* PutCsvTextField(std::string_view text, char* out);

}  // namespace tools

#endif  // TOOLS_CSV_FIELD_H_
