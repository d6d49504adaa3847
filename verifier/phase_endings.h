// What the verifier's phases need from the run they serve, beyond the line
// console's endings: the endings that start in a phase go through the run's
// own ending routines, which know the screen, the driver and the log.
#ifndef VERIFIER_PHASE_ENDINGS_H_
#define VERIFIER_PHASE_ENDINGS_H_

#include <string>
#include <string_view>

#include "line/run_endings.h"
#include "verifier/run_state.h"

namespace verifier {

class PhaseEndings : public line::RunEndings {
 public:
  // Fills the pending log entry and writes it; from here on a stop signal
  // changes nothing.
  virtual void WriteLogEntry(char mark, std::string_view status, bool with_caller) = 0;
  // Releases the driver, closes every open file, shows the closing lines
  // and ends the run with `code`. Never returns.
  [[noreturn]] virtual void ReleaseAndEnd(RunOutcome code) = 0;
  // The abort of a file that cannot be opened: the reason on the error
  // stream (unless it is empty), the local lines naming the file, the abort
  // lines, the release of the driver and the end with 1. Never returns.
  [[noreturn]] virtual void FailOpen(const std::string& name, const std::string& reason) = 0;
  // An abort that says why: `local` on the error stream and the local
  // screen, the abort with the ERR detail `detail`, the release of the
  // driver and the end with 1. Never returns.
  [[noreturn]] virtual void AbortWith(const std::string& local, const std::string& detail) = 0;
  // Ends the run on a stop request that waits, as the next driver call
  // would.
  virtual void EndIfStopped() = 0;
};

}  // namespace verifier

#endif  // VERIFIER_PHASE_ENDINGS_H_
