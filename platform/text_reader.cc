/*
 * Splits a whole text into lines up front and hands them out one at a time. Open reads the file
 * and passes its contents to SetText, so ReadLine never touches the disk.
 */
#include "platform/text_reader.h"

#include <utility>

#include "platform/dos_file.h"

namespace platform {

IoStatus TextReader::Open(const std::string& dos_name) {
  std::string contents;
  IoStatus status = ReadWholeFile(dos_name, &contents);
  if (!status.ok()) {
    // Lines of an earlier text go too, so after a failed Open the reader is at its end.
    Close();
    return status;
  }
  SetText(contents);
  return IoStatus::Ok();
}

void TextReader::SetText(std::string_view text) {
  Close();
  const size_t end_of_file = text.find('\x1A');
  if (end_of_file != std::string_view::npos) text = text.substr(0, end_of_file);
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t lf = text.find('\n', pos);
    if (lf == std::string_view::npos) {
      lines_.emplace_back(text.substr(pos));
      break;
    }
    std::string_view line = text.substr(pos, lf - pos);
    // Just one CR belongs to the line end: "a\r\r\n" gives "a\r".
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines_.emplace_back(line);
    // After a final LF this equals the size, so no empty line is added.
    pos = lf + 1;
  }
}

bool TextReader::ReadLine(std::string* line) {
  line->clear();
  if (AtEnd()) return false;
  *line = std::move(lines_[next_++]);
  return true;
}

}  // namespace platform
