// The verifier's run: the context that holds the run-wide values and the
// seams, the ending routines every ending passes through, and RunVerifier.
//
// The routines that end the run (EndRun, and through it every ending) throw
// RunEnded, which RunVerifier catches and turns into the exit code, so a
// whole run can be played in-process.
//
// A stop signal (SIGTERM, SIGHUP, SIGINT; see platform/stop_request.h) ends
// the run through the same routines, from the first driver call after it:
// before the callback's first hang-up as an abort (the ABORTED line and an
// ERR line naming the signal, the line left up, code 1); from the hang-up on
// with the same two lines, a hang-up and code 2. Once an ending is under way
// (from the final step on: the VALIDATED line written, the number then
// registered) a signal changes nothing.
//
// Every ending, once its log lines are written, leaves one line in the
// system log (system_log_line.h), unless SYSLOG is NO; before the settings
// are read it is on. The line goes to the system log alone, never to the
// standard output or error, which may be the caller's line.
//
// The phases between the start-up and the final step (phone screening, the
// callback, the validation dialogue) are given only what each of them uses:
// the settings, the run's state, the line console, and the run as their
// PhaseEndings.
#ifndef VERIFIER_VERIFIER_H_
#define VERIFIER_VERIFIER_H_

#include <functional>
#include <ostream>
#include <string>
#include <string_view>

#include "line/fossil_port.h"
#include "line/line_console.h"
#include "platform/clock.h"
#include "platform/dos_file.h"
#include "platform/fossil_driver.h"
#include "platform/local_screen.h"
#include "platform/system_log.h"
#include "platform/text_reader.h"
#include "verifier/activity_log.h"
#include "verifier/phase_endings.h"
#include "verifier/run_state.h"
#include "verifier/verifier_settings.h"

namespace verifier {

// Thrown by EndRun; carries the exit code to RunVerifier (or to a test that
// calls the run's steps itself).
struct RunEnded {
  int code;
};

class Verifier final : public PhaseEndings {
 public:
  // `system_log` may be null: no line goes anywhere then.
  Verifier(platform::FossilDriver& driver, platform::Clock& clock, platform::LocalScreen& screen,
           std::ostream& errors, platform::SystemLog* system_log = nullptr);

  platform::Clock& clock;
  platform::LocalScreen& screen;
  // Where what cannot go to the log goes (standard error in the program).
  std::ostream& errors;
  // Where the line of the run's ending goes; null: nowhere.
  platform::SystemLog* system_log;
  VerifierSettings settings;
  RunState state;
  line::FossilPort port;
  ActivityLog log;
  line::LineConsole console;
  // The callback directory, held open from the duplicate check to the end of
  // the run; EndRun closes it when it is still open.
  platform::DosFile directory;
  // Set once "rv.cfg" has been read. Before that no port and no log file are
  // known: an abort then tells only the local screen and writes its log
  // lines to the error stream, and the driver is not touched.
  bool settings_loaded = false;
  // Why the run aborted, as the local screen or the error stream told it,
  // for the system log's line; empty when nothing more than the ERR
  // line's detail is known.
  std::string abort_reason;

  // Direct local output: one line into the text window.
  void ShowDirect(std::string_view line) { screen.WriteLine(line); }

  // Closes every open file, writes the system log's line, clears the text
  // window, shows the closing lines and ends the run with `code`. Never
  // returns.
  [[noreturn]] void EndRun(RunOutcome code);
  // Tells the caller and the local screen that the run aborts and writes the
  // ABORTED and ERR log lines. The caller then releases the driver and calls
  // EndRun with 1. `reason` (may be empty) is why, for the system log.
  void AbortRun(const std::string& detail, const std::string& reason = "");
  // Opens the file for reading as text, or shows why not, aborts, releases
  // the driver and ends the run with 1.
  platform::TextReader OpenOrAbort(const std::string& name) override;
  // OpenOrAbort's failure path: the reason on the error stream (unless it
  // is empty), the two local lines naming the file, the abort, the release
  // of the driver (once the settings are read) and the end with 1.
  [[noreturn]] void FailOpen(const std::string& name, const std::string& reason) override;
  [[noreturn]] void AbortWith(const std::string& local, const std::string& detail) override;
  // Fills the pending log entry and writes it.
  void WriteLogEntry(char mark, std::string_view status, bool with_caller) override;
  [[noreturn]] void ReleaseAndEnd(RunOutcome code) override;
  // The line console's two endings: the log entry, the hang-up, the release
  // of the driver and EndRun with 8; the lost carrier first tells the local
  // screen, and ends with 9.
  [[noreturn]] void EndInactivity() override;
  [[noreturn]] void EndLostCarrier() override;
  // The callback's hang-up left the carrier up: local lines and a line on
  // the error stream that name the device and what to check, the abort
  // ("NO HANGUP"), the release of the driver and EndRun with 1. The caller
  // is still on line and hears the abort message.
  [[noreturn]] void EndNoHangUp() override;
  // Marks the start of an ending: from here on a stop signal changes
  // nothing. Every ending passes here before it writes its log entry.
  void BeginEnding();
  // The ending for a stop signal (see above). Never returns.
  [[noreturn]] void EndOnSignal(int signal);
  // Ends the run on a stop request that waits, as the next driver call
  // would.
  void EndIfStopped() override { port.CheckStop(); }
};

// What a program does between the two halves of the start-up, with rv.cfg
// read and no port function of the driver called yet: the door hands the
// line the settings name down to the driver here. Empty when the driver has
// its line already.
using BetweenHalves = std::function<void(const VerifierSettings& settings)>;

// The start-up up to the settings: the log header, the local screen and
// rv.cfg, read. No port function of the driver has been called yet (only
// its local screen's).
void ReadSettings(Verifier& run);
// The rest of the start-up: the driver initialised on the settings' PORT,
// the drop file, the banner to the caller.
void StartLine(Verifier& run);
// The whole start-up: ReadSettings, `between_halves` (when not empty), then
// StartLine.
void StartUp(Verifier& run, const BetweenHalves& between_halves = {});
// The phases in their order: phone screening, the callback and the
// validation dialogue. Returns with the pending log entry filled for the
// final step (and state.validated set), or ends the run itself.
void RunPhases(Verifier& run);
// The final step: release the driver, write the log line, wait one second,
// register the number when the caller was validated, end with 0 or 2.
[[noreturn]] void FinalStep(Verifier& run);

// The whole run, from the start-up to exactly one ending; returns the exit
// code. The driver gets its line from `between_halves` (see StartUp), or has
// it already when that is empty. `system_log` (may be null) takes the line
// of the run's ending.
int RunVerifier(platform::FossilDriver& driver, platform::Clock& clock,
                platform::LocalScreen& screen, std::ostream& errors,
                platform::SystemLog* system_log = nullptr,
                const BetweenHalves& between_halves = {});

}  // namespace verifier

#endif  // VERIFIER_VERIFIER_H_
