#include "verifier/phone_screening.h"

#include <span>
#include <string>

#include "bbsfiles/user_record.h"
#include "line/dial_plan.h"
#include "verifier/callback_directory.h"
#include "verifier/dial_number.h"
#include "verifier/log_text.h"

namespace verifier {

namespace {

// The first character of an answer (ReadAnswer never returns an empty one).
std::string FirstOf(const std::string& answer) {
  return answer.substr(0, 1);
}

}  // namespace

// Only the first character counts, so `12` picks number 1. Enter alone or another letter matches
// nothing and brings the menu back.
std::string PhoneScreening::ChooseNumber(const std::string& phone1, const std::string& phone2) {
  std::string answer;
  while (answer != "1" && answer != "2" && answer != "A") {
    console_.SendBoth("\r\nI have two phone numbers for you. They are:\r\n\r\n");
    console_.WaitOutputDrained();
    console_.SendBoth("<1> " + phone1 + "\r\n<2> " + phone2 + "\r\n\r\n");
    console_.WaitOutputDrained();
    console_.SendBoth("<A> Abort Validation Procedure\r\n\r\n");
    console_.WaitOutputDrained();
    console_.SendBoth("Which number is your modem connected to now: ");
    console_.WaitOutputDrained();
    answer = FirstOf(console_.ReadAnswer());
    console_.SendBoth("\r\n");
  }
  return answer;
}

void PhoneScreening::EndUserAbort() {
  console_.SendBoth("\r\n\r\nReturning you to the BBS...\r\n");
  console_.WaitOutputDrained();
  endings_.WriteLogEntry('*', kStatusUserAbort, true);
  endings_.ReleaseAndEnd(RunOutcome::UserAbort);
}

bool PhoneScreening::AskLongDistance() {
  std::string answer;
  while (answer != "Y" && answer != "N") {
    console_.SendBoth("\r\n\r\nWill I need to dial a 1- to call you from " + settings_.YOURCITYST +
                      "? <Y/N>");
    console_.WaitOutputDrained();
    answer = FirstOf(console_.ReadAnswer());
  }
  return answer == "Y";
}

// Opens the callback directory and scans it. A directory that cannot be
// opened or created (USERDIR empty, a missing directory, no permission, a
// FIFO, another user's file in /tmp) or that another program holds locked
// ends the run as an abort naming it, with the caller still on line, before
// anything is dialled: the number could neither be checked nor registered.
bool PhoneScreening::FindDuplicate() {
  bool found = false;
  const platform::IoStatus status =
      CallbackDirectory::FindDuplicate(directory_, settings_.USERDIR, state_.chosenNumber, &found);
  if (!status.ok()) {
    endings_.EndIfStopped();  // a stop signal ended the wait for the lock
    errors_ << "ringhold: callback directory \"" << TerminalLogText(settings_.USERDIR)
            << "\" cannot be opened or created: "
            << (settings_.USERDIR.empty() ? SettingName(&VerifierSettings::USERDIR) + " is not set"
                                          : status.Reason())
            << "\n";
    endings_.FailOpen(settings_.USERDIR, "");
  }
  return found;
}

void PhoneScreening::EndPhoneDupe() {
  console_.WaitOutputDrained();
  console_.SendBoth("\r\nThis Phone Number is already in use.  Please leave a note to\r\n");
  console_.WaitOutputDrained();
  console_.SendBoth("the Sysop informing him if there is a problem.\r\n");
  console_.WaitOutputDrained();
  console_.SendBoth("\r\nReturning you to the BBS...\r\n");
  console_.WaitOutputDrained();
  endings_.WriteLogEntry('#', kStatusPhoneDupe, true);
  directory_.Close();
  endings_.ReleaseAndEnd(RunOutcome::PhoneDupe);
}

void PhoneScreening::PrepareDirectoryRecord() {
  CallbackDirectoryRecord& record = state_.directoryRecord;
  record.set_phone(state_.chosenNumber);
  // Points at the start of the name field, so the raw field is copied, bytes after the counted
  // text included.
  record.set_name_field(&state_.exitInfo.bytes()[bbsfiles::ExitInfoRecord::kUserOffset +
                                                 bbsfiles::UserRecord::kNameOffset]);
  record.set_date(clock_.Now());
  record.set_userRecordNumber(state_.exitInfo.userRecordNumber());
}

void PhoneScreening::EndLongDistance() {
  // Written before the text is shown, so a missing LDGOODBYE file still leaves this entry in the
  // log, ahead of the abort's.
  endings_.WriteLogEntry(' ', kStatusLongDistance, true);
  console_.ShowTextFile(settings_.LDGOODBYE);
  endings_.ReleaseAndEnd(RunOutcome::LongDistance);
}

void PhoneScreening::Run() {
  const bbsfiles::UserRecord user = state_.exitInfo.user();
  const std::string phone1 = user.phone1().Room();
  const std::string phone2 = user.phone2().Room();

  const std::string answer = ChooseNumber(phone1, phone2);
  if (answer == "A") EndUserAbort();

  // The field picked, not its bytes, says whether the number fit: both
  // fields may hold the same bytes, one of them cut from a longer number.
  const int field = answer == "1" ? 1 : 2;
  state_.chosenNumber = field == 1 ? phone1 : phone2;
  state_.dialNumber =
      line::DialNumber::OfField(field, state_.chosenNumber, state_.phoneFits[field - 1]);

  const std::span<const std::string> codes = ListedAreaCodes(settings_);
  switch (DecideLongDistance(state_.dialNumber, codes)) {
    case LongDistanceDecision::kLocal:
      state_.longDistance = false;
      break;
    case LongDistanceDecision::kLongDistance:
      state_.longDistance = true;
      break;
    case LongDistanceDecision::kAskCaller:
      state_.longDistance = AskLongDistance();
      break;
  }

  console_.CheckCarrier();

  if (FindDuplicate()) EndPhoneDupe();

  PrepareDirectoryRecord();
  state_.dialNumber =
      NumberToDial(state_.dialNumber, codes, state_.longDistance, LocalDialFor(settings_));

  if (settings_.LONGDISTANCE == "NOLDCALL" && state_.longDistance) EndLongDistance();
}

}  // namespace verifier
