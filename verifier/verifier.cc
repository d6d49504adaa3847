#include "verifier/verifier.h"

#include <string>

#include "line/modem_dialer.h"
#include "platform/dos_file.h"
#include "platform/signal_name.h"
#include "platform/stop_request.h"
#include "verifier/callback_directory.h"
#include "verifier/dial_number.h"
#include "verifier/drop_file.h"
#include "verifier/log_text.h"
#include "verifier/phone_screening.h"
#include "verifier/system_log_line.h"
#include "verifier/validation_dialogue.h"

namespace verifier {

namespace {

// The log lines of an abort, written as one addition.
void WriteAbortLines(Verifier& run, const std::string& detail) {
  run.log.HoldEntries();
  run.state.logMark = '!';
  run.state.logStatus = kStatusAborted;
  run.log.WriteEntry();
  run.state.logStatus = std::string(kStatusErr) + detail;
  run.log.WriteEntry();
  run.log.WriteHeldEntries();
}

// A local line's own words, without the " - aborting run." the screen ends
// it with.
std::string ReasonOf(const std::string& local) {
  static const std::string kTail = " - aborting run.";
  if (local.size() > kTail.size() &&
      local.compare(local.size() - kTail.size(), kTail.size(), kTail) == 0)
    return local.substr(0, local.size() - kTail.size());
  return local;
}

constexpr char kNoHangUpLine[] =
    "The line did not hang up: the carrier stayed up after DTR was dropped.";

}  // namespace

Verifier::Verifier(platform::FossilDriver& driver, platform::Clock& clock_in,
                   platform::LocalScreen& screen_in, std::ostream& errors_in,
                   platform::SystemLog* system_log_in)
    : clock(clock_in),
      screen(screen_in),
      errors(errors_in),
      system_log(system_log_in),
      port(driver, clock_in),
      log(settings, state, clock_in, errors_in),
      console(port, clock_in, screen_in, *this) {
  port.set_stop_handler([this](int signal) { EndOnSignal(signal); });
}

void Verifier::BeginEnding() {
  port.set_stop_handler(nullptr);
  platform::EndStopWatch();
}

void Verifier::EndRun(RunOutcome code) {
  if (directory.is_open()) directory.Close();
  // The run's last log line is written: the system log's line follows it.
  // Before the settings are read, SYSLOG is not known and the line goes.
  const LoggedEnding& ending = log.ending();
  if (system_log != nullptr && ending.written && settings.SYSLOG != "NO")
    system_log->Write(SystemLogLinePriority(ending),
                      SystemLogLineText(platform::CurrentDirectory(), ending, abort_reason));
  screen.ClearWindow();
  ShowDirect("");
  ShowDirect("Thanks for using Ringhold.");
  ShowDirect("");
  ShowDirect("");
  throw RunEnded{static_cast<int>(code)};
}

void Verifier::AbortRun(const std::string& detail, const std::string& reason) {
  BeginEnding();
  abort_reason = reason;
  // Before the settings are read no port is known: only the local screen
  // hears of the abort.
  if (settings_loaded) {
    console.SendBoth("\a\r\nRinghold is aborting... Please notify the Sysop.\r\n");
    console.WaitOutputDrained();
  }
  // The two lines go into the log as one, so that on a shared log no other
  // node's line comes between them.
  WriteAbortLines(*this, detail);
}

void Verifier::EndOnSignal(int signal) {
  BeginEnding();
  const std::string name = platform::SignalName(signal);
  ShowDirect("");
  ShowDirect("Stopped by " + name + " - aborting run.");
  if (!port.hung_up()) {
    // The caller is still on the BBS's line: the abort path, the line left
    // up, so the caller returns to the BBS.
    AbortRun(name);
    if (settings_loaded) port.Deinitialize();
    EndRun(RunOutcome::Aborted);
  }
  // From the callback's first hang-up on, the modem may be dialling or
  // connected to the called-back caller: the two lines, then a hang-up.
  WriteAbortLines(*this, name);
  port.HangUp();
  port.Deinitialize();
  EndRun(RunOutcome::NotValidated);
}

void Verifier::FailOpen(const std::string& name, const std::string& reason) {
  if (!reason.empty())
    errors << "ringhold: could not open " << TerminalLogText(name) << ": " << reason << "\n";
  ShowDirect("");
  ShowDirect("Could not open " + name + " - aborting run.");
  AbortRun(name, reason);
  if (settings_loaded) port.Deinitialize();
  EndRun(RunOutcome::Aborted);
}

void Verifier::AbortWith(const std::string& local, const std::string& detail) {
  errors << "ringhold: " << TerminalLogText(local) << "\n";
  ShowDirect("");
  ShowDirect(local);
  AbortRun(detail, ReasonOf(local));
  port.Deinitialize();
  EndRun(RunOutcome::Aborted);
}

platform::TextReader Verifier::OpenOrAbort(const std::string& name) {
  platform::TextReader file;
  const platform::IoStatus status = file.Open(name);
  if (!status.ok()) FailOpen(name, status.Reason());
  return file;
}

void Verifier::WriteLogEntry(char mark, std::string_view status, bool with_caller) {
  BeginEnding();
  state.logMark = mark;
  state.logStatus = std::string(status);
  state.logWithCaller = with_caller;
  log.WriteEntry();
}

void Verifier::ReleaseAndEnd(RunOutcome code) {
  port.Deinitialize();
  EndRun(code);
}

void Verifier::EndInactivity() {
  WriteLogEntry(' ', kStatusInactivity, true);
  port.HangUp();
  port.Deinitialize();
  EndRun(RunOutcome::Inactivity);
}

void Verifier::EndLostCarrier() {
  // Its local line goes through the driver, where a stop request would be
  // taken up: the ending begins before it.
  BeginEnding();
  console.ShowLocal("Carrier Lost... Aborting.");
  WriteLogEntry('!', kStatusLostCarrier, true);
  port.HangUp();
  port.Deinitialize();
  EndRun(RunOutcome::LostCarrier);
}

void Verifier::EndNoHangUp() {
  BeginEnding();
  const std::string device = port.LineName();
  errors << "ringhold: " << TerminalLogText(device)
         << ": the line did not hang up (the carrier stayed up after DTR was dropped), so no "
            "callback was made. The modem must hang up when DTR drops (&D2 in its stored "
            "profile); a pseudo-terminal, or a network port whose server keeps carrier up, "
            "cannot verify anyone.\n";
  ShowDirect("");
  ShowDirect(kNoHangUpLine);
  ShowDirect("Check the modem's &D2 (hang up when DTR drops) and the device " + device);
  ShowDirect("(a modem's serial line, not a pseudo-terminal) - aborting run.");
  AbortRun(kErrNoHangUp, kNoHangUpLine);
  port.Deinitialize();
  EndRun(RunOutcome::Aborted);
}

namespace {

// The settings from "rv.cfg" in the current directory; the file is open
// only while they are read.
void LoadSettings(Verifier& run) {
  platform::TextReader file = run.OpenOrAbort("rv.cfg");
  run.settings.Load(file);
  file.Close();
}

void DriverFailure(Verifier& run) {
  run.ShowDirect("Ringhold could not Initialize FOSSIL driver.");
  const std::string reason = run.port.FailureReason();
  if (!reason.empty()) run.ShowDirect(reason);
  run.AbortRun("NO FOSSIL", reason);
  run.port.Deinitialize();
  run.EndRun(RunOutcome::Aborted);
}

}  // namespace

void ReadSettings(Verifier& run) {
  // The log header; the pending mark is a blank.
  run.log.ComposeHeader();
  run.state.logMark = ' ';
  // The screen: banner at the top, the text window below it.
  run.screen.ClearAll();
  run.console.ShowLocal(kCrLf + BannerLine1() + kCrLf);
  run.console.ShowLocal(std::string(kBannerLine2) + kCrLf + kCrLf);
  run.screen.SetWindow(7, 23);
  // The settings.
  LoadSettings(run);
  run.settings_loaded = true;
  run.port.set_port(run.settings.PORT);
  run.console.set_inactivity_limit(run.settings.USERTIMEOUT);
}

void StartLine(Verifier& run) {
  // The driver, a second's pause, a clear window.
  if (run.port.Initialize() != platform::kFossilSignature) DriverFailure(run);
  run.console.set_line_open(true);
  platform::WaitSeconds(run.clock, 1);
  run.screen.ClearWindow();
  // The settings the run cannot go on with (DROPFILE first, then LOCALDIAL),
  // then the drop file, the speed code, the expected password.
  CheckDropFileSetting(run.settings, run);
  CheckLocalDialSetting(run.settings, run);
  ReadDropFile(run.settings, run.state, run.console, run);
  // The banner to the caller, and the carrier whatever the speed.
  run.console.SendRemote(std::string(kCrLf) + platform::kProgramVersion + kCrLf + kCrLf);
  run.console.WaitOutputDrained();
  run.console.CheckCarrier();
}

void StartUp(Verifier& run, const BetweenHalves& between_halves) {
  ReadSettings(run);
  if (between_halves) between_halves(run.settings);
  StartLine(run);
}

void RunPhases(Verifier& run) {
  // Phone screening: ends the run itself, or returns with the number to
  // dial and the callback directory open.
  PhoneScreening(run.settings, run.state, run.console, run.clock, run.directory, run.errors, run)
      .Run();
  // The callback, then the validation dialogue or the no-connection entry.
  line::ModemDialer dialer(run.console, run.port, run.clock, run.screen, run,
                           DialPlanFor(run.settings, run.state));
  if (dialer.RunCallback()) {
    ValidationDialogue(run.settings, run.state, run.console, run.clock).Run();
  } else {
    run.state.logMark = ' ';
    run.state.logStatus = kStatusNoConnect;
    run.state.logWithCaller = true;
  }
}

namespace {

// Registers the caller's number in the callback directory; called by the
// final step of a validated run.
void RegisterNumber(Verifier& run) {
  const platform::IoStatus status =
      CallbackDirectory::Append(run.directory, run.state.directoryRecord);
  if (status.ok()) return;
  // The caller typed the right password, but the number is not registered:
  // exit code 0 would tell the BBS otherwise. The driver is already
  // released, so only the local screen and the log hear of it; the ABORTED
  // line names the caller whose number was lost.
  run.errors << "ringhold: callback directory \"" << TerminalLogText(run.settings.USERDIR)
             << "\": the number was not registered: " << status.Reason() << "\n";
  run.ShowDirect("");
  run.ShowDirect("Could not write " + run.settings.USERDIR + " - aborting run.");
  run.console.set_line_open(false);
  run.state.logWithCaller = true;
  run.AbortRun(run.settings.USERDIR, status.Reason());
  run.EndRun(RunOutcome::Aborted);
}

}  // namespace

void FinalStep(Verifier& run) {
  run.port.Deinitialize();
  // From here on the run ends as it has come to end: a signal that comes
  // now waits until the number is registered.
  run.BeginEnding();
  run.log.WriteEntry();
  platform::WaitSeconds(run.clock, 1);
  if (run.state.validated) {
    RegisterNumber(run);
    run.EndRun(RunOutcome::Validated);
  }
  run.EndRun(RunOutcome::NotValidated);
}

int RunVerifier(platform::FossilDriver& driver, platform::Clock& clock,
                platform::LocalScreen& screen, std::ostream& errors,
                platform::SystemLog* system_log, const BetweenHalves& between_halves) {
  Verifier run(driver, clock, screen, errors, system_log);
  try {
    StartUp(run, between_halves);
    RunPhases(run);
    FinalStep(run);
  } catch (const RunEnded& ended) {
    return ended.code;
  }
}

}  // namespace verifier
