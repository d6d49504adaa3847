#include "flagsetter/io_error.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/visible_text.h"

namespace flagsetter {

namespace {

// Writes all of `text` to `fd`; false when any part of it did not go out.
bool WriteAll(int fd, std::string_view text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

void EndProgram(int exit_code) {
  std::exit(exit_code);
}

std::string IoErrorLine(int code, CodePlace where) {
  char line[64];
  std::snprintf(line, sizeof line, "Runtime error %03d at %04X:%04X.", code, where.segment,
                where.offset);
  return line;
}

void ReportIoError(int code, CodePlace where) {
  const std::string line = IoErrorLine(code, where) + "\r\n";
  // The report must reach the sysop even when standard output is what failed.
  if (!WriteAll(STDOUT_FILENO, line)) WriteAll(STDERR_FILENO, line);
  EndProgram(code);
}

void CheckIo(const platform::IoStatus& status, CodePlace where) {
  if (!status.ok()) ReportIoError(status.code, where);
}

void CheckIo(const platform::IoStatus& status, const char* name, CodePlace where) {
  if (status.ok()) return;
  ExplainFailure(name, status);
  ReportIoError(status.code, where);
}

void ExplainRefusal(const char* name, const platform::IoStatus& status) {
  if (status.refusal != platform::Refusal::kNone) ExplainFailure(name, status);
}

void ExplainFailure(const char* name, const platform::IoStatus& status) {
  if (status.ok()) return;
  // Named as the messages name the files, whatever case the program asks
  // for them in.
  const std::string shown = platform::LowerCaseAscii(name);
  WriteAll(STDERR_FILENO, "bitlatch: " + shown + ": " + status.Reason() + "\n");
}

void PrintLine(std::string_view text, CodePlace where) {
  std::string line;
  line.reserve(text.size() + 2);
  line.append(text);
  line.append("\r\n");
  if (!WriteAll(STDOUT_FILENO, line)) ReportIoError(platform::kShortWrite, where);
}

}  // namespace flagsetter
