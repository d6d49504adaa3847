// The DOOR.SYS reader on arbitrary bytes: it never reads beyond the text,
// and what it takes obeys the rooms and ranges of the exchange record.
#include <cstddef>
#include <cstdint>
#include <string>

#include "bbsfiles/door_sys.h"
#include "bbsfiles/user_record.h"
#include "platform/dial_string.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

using bbsfiles::PhoneFit;
using bbsfiles::UserRecord;

// A counted string as a host fills it: no length beyond the room, zero
// bytes after the characters, no control byte among them.
void CheckFilled(const UserRecord& user, size_t offset, size_t room) {
  const uint8_t* field = user.bytes().data() + offset;
  FUZZ_CHECK(field[0] <= room);
  for (size_t i = 1; i <= room; ++i) {
    if (i <= field[0]) {
      FUZZ_CHECK(field[i] >= 0x20);
    } else {
      FUZZ_CHECK(field[i] == 0);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  bbsfiles::DoorSysCaller caller;
  bbsfiles::DoorSysProblem problem;
  if (!bbsfiles::DoorSysFile::Parse(text, &caller, &problem)) {
    FUZZ_CHECK(!problem.reason.empty());
    FUZZ_CHECK(problem.line >= 0 && problem.line <= 26);
    return 0;
  }
  FUZZ_CHECK(caller.lines >= bbsfiles::DoorSysCaller::kMinLines);
  FUZZ_CHECK(caller.hasUserNumber == (caller.lines >= 26));
  if (caller.localLogon) FUZZ_CHECK(caller.rate == 0);
  const UserRecord user = caller.exitInfo.user();
  CheckFilled(user, UserRecord::kNameOffset, UserRecord::kNameRoom);
  CheckFilled(user, UserRecord::kPasswordOffset, UserRecord::kPasswordRoom);
  FUZZ_CHECK(user.name().Text().size() == std::min<size_t>(caller.nameLength, 35));
  FUZZ_CHECK(caller.PasswordTooLong() == (caller.passwordLength > 15));
  const size_t offsets[2] = {UserRecord::kPhone1Offset, UserRecord::kPhone2Offset};
  for (size_t i = 0; i < 2; ++i) {
    CheckFilled(user, offsets[i], UserRecord::kPhoneRoom);
    const std::string stored = i == 0 ? user.phone1().Text() : user.phone2().Text();
    const std::string& line = caller.phoneLines[i];
    switch (caller.phoneFit[i]) {
      case PhoneFit::kAsWritten:
        FUZZ_CHECK(stored == line && line.size() <= 12);
        break;
      case PhoneFit::kDialable:
        FUZZ_CHECK(line.size() > 12 && platform::DialableNumber(stored) == stored);
        break;
      case PhoneFit::kTooLong:
        FUZZ_CHECK(line.size() > 12 && stored == line.substr(0, 12));
        break;
    }
  }
  return 0;
}
