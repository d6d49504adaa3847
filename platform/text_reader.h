// A DOS text file read line by line. A line ends at CR LF, at LF alone or at
// the end of the file; the line end is not part of the line, and a CR that is
// not followed by LF stays in the line. A Ctrl-Z (1Ah) ends the text: it and
// everything after it are not read. A file with no byte before its end (or
// its Ctrl-Z) has no line at all.
#ifndef PLATFORM_TEXT_READER_H_
#define PLATFORM_TEXT_READER_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/io_status.h"

namespace platform {

class TextReader {
 public:
  // Opens the file by its DOS name (see ResolveDosName) and reads it whole;
  // the file is closed again before Open returns.
  IoStatus Open(const std::string& dos_name);
  // Splits `text` as a file's contents would be split.
  void SetText(std::string_view text);

  // The next line into `line`; false, leaving `line` empty, when none is left.
  bool ReadLine(std::string* line);
  bool AtEnd() const { return next_ >= lines_.size(); }
  void Close() {
    lines_.clear();
    next_ = 0;
  }

 private:
  std::vector<std::string> lines_;
  size_t next_ = 0;
};

}  // namespace platform

#endif  // PLATFORM_TEXT_READER_H_
