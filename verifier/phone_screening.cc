#include "verifier/phone_screening.h"

#include <algorithm>
#include <span>
#include <string>

#include "bbsfiles/user_record.h"
#include "verifier/callback_directory.h"
#include "verifier/dial_number.h"
#include "verifier/verifier.h"

namespace verifier {

namespace {

// The first character of an answer (ReadAnswer never returns an empty one).
std::string FirstOf(const std::string& answer) {
  return answer.substr(0, 1);
}

std::span<const std::string> AreaCodes(const VerifierSettings& settings) {
  const int count = std::clamp<int>(settings.areaCodeCount, 0, VerifierSettings::kMaxAreaCodes);
  return {settings.AREACODE.data(), static_cast<size_t>(count)};
}

std::string ChooseNumber(Verifier& run, const std::string& phone1, const std::string& phone2) {
  line::LineConsole& console = run.console;
  std::string answer;
  while (answer != "1" && answer != "2" && answer != "A") {
    console.SendBoth("\r\nI have two phone numbers for you. They are:\r\n\r\n");
    console.WaitOutputDrained();
    console.SendBoth("<1> " + phone1 + "\r\n<2> " + phone2 + "\r\n\r\n");
    console.WaitOutputDrained();
    console.SendBoth("<A> Abort Validation Procedure\r\n\r\n");
    console.WaitOutputDrained();
    console.SendBoth("Which number is your modem connected to now: ");
    console.WaitOutputDrained();
    answer = FirstOf(console.ReadAnswer());
    console.SendBoth("\r\n");
  }
  return answer;
}

[[noreturn]] void EndUserAbort(Verifier& run) {
  run.console.SendBoth("\r\n\r\nReturning you to the BBS...\r\n");
  run.console.WaitOutputDrained();
  run.WriteLogEntry('*', kStatusUserAbort, true);
  run.port.Deinitialize();
  run.EndRun(RunOutcome::UserAbort);
}

bool AskLongDistance(Verifier& run) {
  std::string answer;
  while (answer != "Y" && answer != "N") {
    run.console.SendBoth("\r\n\r\nWill I need to dial a 1- to call you from " +
                         run.settings.YOURCITYST + "? <Y/N>");
    run.console.WaitOutputDrained();
    answer = FirstOf(run.console.ReadAnswer());
  }
  return answer == "Y";
}

// Opens the callback directory and scans it. A directory that cannot be
// opened or created (USERDIR empty, a missing directory, no permission, a
// FIFO, another user's file in /tmp) or that another program holds locked
// ends the run as an abort naming it, with the caller still on line, before
// anything is dialled: the number could neither be checked nor registered.
bool FindDuplicate(Verifier& run) {
  bool found = false;
  const platform::IoStatus status = CallbackDirectory::FindDuplicate(
      run.directory, run.settings.USERDIR, run.state.chosenNumber, &found);
  if (!status.ok()) {
    run.EndIfStopped();  // a stop signal ended the wait for the lock
    run.errors << "ringhold: callback directory \"" << run.settings.USERDIR
               << "\" cannot be opened or created: "
               << (run.settings.USERDIR.empty()
                       ? SettingName(&VerifierSettings::USERDIR) + " is not set"
                       : status.Reason())
               << "\n";
    run.FailOpen(run.settings.USERDIR, "");
  }
  return found;
}

[[noreturn]] void EndPhoneDupe(Verifier& run) {
  line::LineConsole& console = run.console;
  console.WaitOutputDrained();
  console.SendBoth("\r\nThis Phone Number is already in use.  Please leave a note to\r\n");
  console.WaitOutputDrained();
  console.SendBoth("the Sysop informing him if there is a problem.\r\n");
  console.WaitOutputDrained();
  console.SendBoth("\r\nReturning you to the BBS...\r\n");
  console.WaitOutputDrained();
  run.WriteLogEntry('#', kStatusPhoneDupe, true);
  run.directory.Close();
  run.port.Deinitialize();
  run.EndRun(RunOutcome::PhoneDupe);
}

void PrepareDirectoryRecord(Verifier& run) {
  RunState& state = run.state;
  CallbackDirectoryRecord& record = state.directoryRecord;
  record.set_phone(state.chosenNumber);
  record.set_name_field(&state.exitInfo.bytes()[bbsfiles::ExitInfoRecord::kUserOffset +
                                                bbsfiles::UserRecord::kNameOffset]);
  record.set_date(run.clock.Now());
  record.set_userRecordNumber(state.exitInfo.userRecordNumber());
}

[[noreturn]] void EndLongDistance(Verifier& run) {
  run.WriteLogEntry(' ', kStatusLongDistance, true);
  run.console.ShowTextFile(run.settings.LDGOODBYE);
  run.port.Deinitialize();
  run.EndRun(RunOutcome::LongDistance);
}

}  // namespace

void PhoneScreening::Run(Verifier& run) {
  RunState& state = run.state;
  const bbsfiles::UserRecord user = state.exitInfo.user();
  const std::string phone1 = user.phone1().Room();
  const std::string phone2 = user.phone2().Room();

  const std::string answer = ChooseNumber(run, phone1, phone2);
  if (answer == "A") EndUserAbort(run);

  state.chosenNumber = answer == "1" ? phone1 : phone2;
  state.dialNumber = state.chosenNumber;

  const std::span<const std::string> codes = AreaCodes(run.settings);
  switch (DecideLongDistance(state.chosenNumber, codes)) {
    case LongDistanceDecision::kLocal:
      state.longDistance = false;
      break;
    case LongDistanceDecision::kLongDistance:
      state.longDistance = true;
      break;
    case LongDistanceDecision::kAskCaller:
      state.longDistance = AskLongDistance(run);
      break;
  }

  run.console.CheckCarrier();

  if (FindDuplicate(run)) EndPhoneDupe(run);

  PrepareDirectoryRecord(run);
  state.dialNumber = NumberToDial(state.chosenNumber, codes, state.longDistance);

  if (run.settings.LONGDISTANCE == "NOLDCALL" && state.longDistance) EndLongDistance(run);
}

}  // namespace verifier
