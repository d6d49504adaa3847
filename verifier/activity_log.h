// The activity log: one append-only DOS text file, named by LOGPATH, in
// which every ending of a run leaves one line and an abort two. A new file
// starts with a framed header block.
//
// Each entry (with the header block, for a new file) is composed whole and
// written with one append, so the lines of several nodes that share one log
// never interleave; a new file is created exclusively, so only the node that
// creates it writes the header block.
//
// With LOGPATH empty (also before "rv.cfg" is read), or naming a file that
// cannot be created or written, the entry line goes to the error stream with
// the reason, and the run goes on.
#ifndef VERIFIER_ACTIVITY_LOG_H_
#define VERIFIER_ACTIVITY_LOG_H_

#include <ostream>
#include <string>

#include "platform/clock.h"
#include "verifier/run_state.h"
#include "verifier/verifier_settings.h"

namespace verifier {

class ActivityLog {
 public:
  ActivityLog(const VerifierSettings& settings, RunState& state, platform::Clock& clock,
              std::ostream& errors)
      : settings_(settings), state_(state), clock_(clock), errors_(errors) {}

  // Composes the header line from the date and time now; done once, at the
  // program's start.
  void ComposeHeader();
  // "%%% Ringhold v0.50b Log File % MM-DD % HH:MM %%%", 48 characters.
  const std::string& HeaderText() const { return header_; }
  // The five lines that start a new log file, each ended by CR LF.
  std::string HeaderBlock() const;
  // The entry line for the pending entry and the time now, without its CR LF.
  std::string ComposeEntry();
  // Appends the pending entry (after the header block when the file is new),
  // then sets the mark back to a blank and the caller flag back to no.
  void WriteEntry();

 private:
  const VerifierSettings& settings_;
  RunState& state_;
  platform::Clock& clock_;
  std::ostream& errors_;
  std::string header_;
};

}  // namespace verifier

#endif  // VERIFIER_ACTIVITY_LOG_H_
