// What the line console needs from the run it serves: its two endings and
// the opening of text files go through the run's own ending routines.
#ifndef LINE_RUN_ENDINGS_H_
#define LINE_RUN_ENDINGS_H_

#include <string>
#include <string_view>

#include "platform/text_reader.h"
#include "verifier/run_state.h"

namespace line {

class RunEndings {
 public:
  virtual ~RunEndings() = default;
  // Fills the pending log entry and writes it to the activity log.
  virtual void WriteLogEntry(char mark, std::string_view status, bool with_caller) = 0;
  // Closes the run's files, shows the closing lines and ends the run with
  // `code`. Never returns.
  [[noreturn]] virtual void EndRun(verifier::RunOutcome code) = 0;
  // Opens a text file for reading, or ends the run as an abort naming it.
  virtual platform::TextReader OpenOrAbort(const std::string& name) = 0;
};

}  // namespace line

#endif  // LINE_RUN_ENDINGS_H_
