// Bytes from the BBS's files and from "rv.cfg" shown to a sysop on a UTF-8
// terminal so that nothing is hidden: control bytes, a trailing NUL or a
// blank at the end of a value must be seen to explain why a number or a
// file name does not match.
#ifndef TOOLS_VISIBLE_TEXT_H_
#define TOOLS_VISIBLE_TEXT_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace tools {

// Printable ASCII as it is (a backslash doubled), bytes 80h to FEh as their
// code page 437 glyphs, every other byte (00h to 1Fh, 7Fh, FFh) as \xHH.
std::string VisibleText(std::string_view bytes);
// VisibleText between double quotes, a quote inside written \". A text of
// more than `limit` bytes shows its first `limit` bytes and how long it is.
std::string QuotedText(std::string_view bytes, size_t limit = 200);
// QuotedText added to `out`.
void AppendQuotedText(std::string& out, std::string_view bytes, size_t limit = 200);

}  // namespace tools

#endif  // TOOLS_VISIBLE_TEXT_H_
