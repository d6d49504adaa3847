// The activity log: one append-only DOS text file, named by LOGPATH, in
// which every ending of a run leaves one line and an abort two. A new file
// starts with a framed header block.
//
// Each entry (with the header block, for a new file) is composed whole and
// written with one locked append, so the lines of several nodes that share
// one log never interleave; a write that fails part-way (a full disk) is
// taken back, so the log never holds a torn line; and a new file appears
// with its header block already in it, written by exactly one node (see
// platform::AppendWhole).
//
// With LOGPATH empty (also before "rv.cfg" is read), or naming a file that
// cannot be created or written, or one that another program holds locked for
// platform::kLockWaitSeconds, the entry line goes to the error stream with
// the reason, and the run goes on. In a shared directory (sticky and
// world-writable, like /tmp) a final symbolic link is not followed and a log
// that belongs to neither this user nor root is not written (see
// platform::FileGuard). A new log gets mode 0660 less the umask.
#ifndef VERIFIER_ACTIVITY_LOG_H_
#define VERIFIER_ACTIVITY_LOG_H_

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "verifier/run_state.h"
#include "verifier/verifier_settings.h"

namespace verifier {

// What the run's entries have said of its ending so far: the last entry
// that is no ERR line, and the detail of the ERR line written after it. The
// texts are the bytes of the entry, before the log's escaped form.
struct LoggedEnding {
  bool written = false;      // an entry was written (or, with no log, shown)
  std::string words;         // its status in words: "VALIDATED", "NOT VALIDATED", ...
  bool with_caller = false;  // the entry names the caller
  std::string caller;        // the caller's name (code page 437)
  std::string number;        // the number it names, or empty
  bool error = false;        // an ERR line came after it
  std::string detail;        // that ERR line's detail
};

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
  // Entries written from HoldEntries to WriteHeldEntries go into the file
  // together, as one addition, so that no other node's line can come
  // between them (the ABORTED and ERR lines of an abort).
  void HoldEntries() { holding_ = true; }
  void WriteHeldEntries();
  // What the entries of the run said of its ending (for the system log's
  // line), whether or not they reached the file.
  const LoggedEnding& ending() const { return ending_; }

 private:
  const VerifierSettings& settings_;
  RunState& state_;
  platform::Clock& clock_;
  std::ostream& errors_;
  std::string header_;
  bool holding_ = false;
  std::string held_;  // held entry lines, each with its CR LF
  LoggedEnding ending_;

  void NoteEnding();
};

// A line of the log file read back, for the sysop's report (ringhold-log).
// One line of the log as its reader takes it. The texts are views into the
// line that was read (the outcome and the reason of kUnknown into static
// texts), so a log is read without a copy per line; they are valid while
// that line is.
struct LogLine {
  enum class Kind {
    kEmpty,    // the empty lines around a header
    kFrame,    // the 48 "%" characters above and below the header line
    kHeader,   // "%%% Ringhold v0.50b Log File % MM-DD % HH:MM %%%"
    kEntry,    // an ending: mark, date, time, status, the caller when named
    kError,    // the ERR line after an ABORTED entry, with the abort's reason
    kUnknown,  // none of these; `rest` says why
  };
  Kind kind = Kind::kUnknown;
  char mark = ' ';
  std::string_view date;     // MM-DD
  std::string_view time;     // HH:MM
  std::string_view outcome;  // an entry's status in words: "VALIDATED", "NOT VALIDATED", ...
  size_t outcome_index = 0;  // an entry's: the index of `outcome` in LogOutcomes()
  // An entry: the caller's name and " at " and the number, or nothing; an
  // ERR line: the reason. Both in the file's form (see log_text.h).
  std::string_view rest;
};

// Reads one line of the log file, without its CR LF.
LogLine ReadLogLine(std::string_view line);
// The views would outlive a temporary line.
LogLine ReadLogLine(std::string&& line) = delete;
// The words of the nine status texts of the log's entries, in the order a
// report lists them: VALIDATED first, ABORTED last.
const std::vector<std::string>& LogOutcomes();

}  // namespace verifier

#endif  // VERIFIER_ACTIVITY_LOG_H_
