#include "verifier/run_phases.h"

#include "bbsfiles/user_record.h"
#include "line/dial_plan.h"
#include "line/modem_dialer.h"
#include "verifier/callback_directory.h"
#include "verifier/phone_screening.h"
#include "verifier/validation_dialogue.h"
#include "verifier/verifier.h"

namespace verifier {

namespace {

// What the dialler needs of the settings and of the run.
line::DialPlan DialPlanFor(const Verifier& run) {
  line::DialPlan plan;
  plan.dialPrefix = run.settings.DIALPREFIX;
  plan.modemSuffix = run.settings.MODEMSUFFIX;
  plan.modemInit = run.settings.MODEMINIT;
  plan.modemReset = run.settings.MODEMRESET;
  plan.offHook = run.settings.OFFHOOK;
  plan.onHook = run.settings.ONHOOK;
  plan.waitTime = run.settings.WAITTIME;
  plan.maxAttempts = run.settings.MAXATTEMPTS;
  plan.modemTimeout = run.settings.MODEMTIMEOUT;
  plan.number = run.state.dialNumber;
  const bool first = run.state.chosenNumber == run.state.exitInfo.user().phone1().Room();
  plan.numberField = first ? "phone 1" : "phone 2";
  plan.numberFits = run.state.phoneFits[first ? 0 : 1];
  plan.speedCode = run.state.speedCode;
  plan.connectionSpeed = run.state.shownSpeed;
  plan.callerName = run.state.CallerName();
  return plan;
}

}  // namespace

void RunPhases(Verifier& run) {
  // 13. Screening: ends the run itself, or returns with the number to dial
  // and the callback directory open.
  PhoneScreening::Run(run);
  // 14. The callback.
  line::ModemDialer dialer(run.console, run.port, run.clock, run.screen, run, DialPlanFor(run));
  // 15. The dialogue, or the no-connection entry.
  if (dialer.RunCallback()) {
    ValidationDialogue::Run(run);
  } else {
    run.state.logMark = ' ';
    run.state.logStatus = kStatusNoConnect;
    run.state.logWithCaller = true;
  }
}

void RegisterNumber(Verifier& run) {
  const platform::IoStatus status =
      CallbackDirectory::Append(run.directory, run.state.directoryRecord);
  if (status.ok()) return;
  // The caller typed the right password, but the number is not registered:
  // exit code 0 would tell the BBS otherwise. The driver is already
  // released, so only the local screen and the log hear of it; the ABORTED
  // line names the caller whose number was lost.
  run.errors << "ringhold: callback directory \"" << run.settings.USERDIR
             << "\": the number was not registered: " << status.Reason() << "\n";
  run.ShowDirect("");
  run.ShowDirect("Could not write " + run.settings.USERDIR + " - aborting run.");
  run.console.set_line_open(false);
  run.state.logWithCaller = true;
  run.AbortRun(run.settings.USERDIR);
  run.EndRun(RunOutcome::Aborted);
}

}  // namespace verifier
