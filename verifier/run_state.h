// The one record of the run's values that the verifier's phases share, the
// exit codes, and the constant texts of the run.
#ifndef VERIFIER_RUN_STATE_H_
#define VERIFIER_RUN_STATE_H_

#include <array>
#include <cstdint>
#include <string>

#include "bbsfiles/exit_info.h"
#include "line/dial_plan.h"
#include "platform/program_version.h"
#include "verifier/callback_directory_record.h"

namespace verifier {

// The verifier's exit codes (DOS errorlevel).
enum class RunOutcome : int {
  Validated = 0,
  Aborted = 1,
  NotValidated = 2,
  PhoneDupe = 4,
  UserAbort = 5,
  LongDistance = 7,
  Inactivity = 8,
  LostCarrier = 9,
};

// Constant texts.
inline constexpr char kCr[] = "\r";
inline constexpr char kCrLf[] = "\r\n";
// The first banner line, shown locally at start and sent to the caller after
// the validation: the version and what the program is; the second one is
// shown locally at start.
inline std::string BannerLine1() {
  return std::string(platform::kProgramVersion) + " - Callback Verifier";
}
inline constexpr char kBannerLine2[] = "Verifies new callers by calling them back";

// Status texts of the log's entry lines: 19 characters each, except the ERR
// line's, which is followed by the reason.
inline constexpr char kStatusValidated[] = " - VALIDATED     - ";
inline constexpr char kStatusNotValidated[] = " - NOT VALIDATED - ";
inline constexpr char kStatusNoConnect[] = " - NO CONNECT    - ";
inline constexpr char kStatusUserAbort[] = " - USER ABORT    - ";
inline constexpr char kStatusPhoneDupe[] = " - PHONE DUPE    - ";
inline constexpr char kStatusLongDistance[] = " - LONG DISTANCE - ";
inline constexpr char kStatusInactivity[] = " - INACTIVITY    - ";
inline constexpr char kStatusLostCarrier[] = " - LOST CARRIER  - ";
inline constexpr char kStatusAborted[] = " - ABORTED       - ";
inline constexpr char kStatusErr[] = " - ERR : ";
// The ERR line's detail when the callback's hang-up left the carrier up.
inline constexpr char kErrNoHangUp[] = "NO HANGUP";

// Every field starts empty, zero or no; the log mark starts as a blank.
struct RunState {
  bbsfiles::ExitInfoRecord exitInfo;  // the caller's exchange record, read once
  // The caller's line in bit/s from the drop file, 0 for a local logon;
  // the speed the progress line shows (exitinfo.bbs's signed field as it
  // reads).
  uint32_t connectionRate = 0;
  int64_t shownSpeed = 0;
  // Whether each phone field holds the number as the host gave it: false for
  // a DOOR.SYS phone too long for its room, which is never dialled.
  std::array<bool, 2> phoneFits = {true, true};
  bool passwordTooLong = false;  // a DOOR.SYS password of more than 15
  uint8_t speedCode = 0;         // FOSSIL line-control byte for the callback
  std::string expectedPassword;  // upper-cased counted password text
  std::string chosenNumber;      // the 12 bytes of the picked phone field
  // Empty until a number is picked; then the chosen number, and once the
  // screening is through the number to dial; with the field it came from
  // and whether it fit there.
  line::DialNumber dialNumber;
  bool longDistance = false;
  CallbackDirectoryRecord directoryRecord;
  bool validated = false;
  // The pending log entry.
  char logMark = ' ';
  std::string logStatus;
  bool logWithCaller = false;

  // The counted text of the caller's name.
  std::string CallerName() const { return exitInfo.user().name().Text(); }
};

}  // namespace verifier

#endif  // VERIFIER_RUN_STATE_H_
