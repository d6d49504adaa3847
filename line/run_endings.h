// What the line console needs from the run it serves: the two endings that
// start at the line (no answer in time, the carrier gone) and the opening
// of text files go through the run's own ending routines.
#ifndef LINE_RUN_ENDINGS_H_
#define LINE_RUN_ENDINGS_H_

#include <string>

#include "platform/text_reader.h"

namespace line {

class RunEndings {
 public:
  virtual ~RunEndings() = default;
  // No answer within the time limit: the run's log entry, the hang-up, the
  // release of the driver and the end of the run. Never returns.
  [[noreturn]] virtual void EndInactivity() = 0;
  // The carrier is gone: as EndInactivity, after a local line that says so.
  // Never returns.
  [[noreturn]] virtual void EndLostCarrier() = 0;
  // The line did not hang up: after the callback's hang-up the carrier
  // never went low (a modem set to ignore DTR, a pseudo-terminal, a server
  // that keeps carrier up), so the caller is still on the first call and a
  // callback would prove nothing. An abort with the caller still on line,
  // after local lines that say what to check. Never returns.
  [[noreturn]] virtual void EndNoHangUp() = 0;
  // Opens a text file for reading, or ends the run as an abort naming it.
  virtual platform::TextReader OpenOrAbort(const std::string& name) = 0;
};

}  // namespace line

#endif  // LINE_RUN_ENDINGS_H_
