// Test support: the exchange record of a made-up caller, as the host
// writes it before it starts the door.
#ifndef TESTING_CALLER_RECORD_H_
#define TESTING_CALLER_RECORD_H_

#include <algorithm>
#include <cstdint>
#include <string>

#include "bbsfiles/counted_string.h"
#include "bbsfiles/exit_info.h"
#include "bbsfiles/user_record.h"

namespace fakes {

// An exchange record for a caller: name, password, the two phone fields
// (their rooms filled with the text and then blanks), connection speed and
// user record number.
inline bbsfiles::ExitInfoRecord MakeCaller(const std::string& name, const std::string& password,
                                           const std::string& phone1, const std::string& phone2,
                                           int16_t baud_rate, uint16_t record_number = 7) {
  bbsfiles::ExitInfoRecord record;
  bbsfiles::UserRecord user;
  using bbsfiles::CountedString;
  using bbsfiles::UserRecord;
  CountedString::Store(&user.bytes()[UserRecord::kNameOffset], UserRecord::kNameRoom, name);
  CountedString::Store(&user.bytes()[UserRecord::kPasswordOffset], UserRecord::kPasswordRoom,
                       password);
  for (size_t offset : {UserRecord::kPhone1Offset, UserRecord::kPhone2Offset}) {
    const std::string& phone = offset == UserRecord::kPhone1Offset ? phone1 : phone2;
    std::string room = phone.substr(0, UserRecord::kPhoneRoom);
    room.resize(UserRecord::kPhoneRoom, ' ');
    CountedString::Store(&user.bytes()[offset], UserRecord::kPhoneRoom, room);
    user.bytes()[offset] = static_cast<uint8_t>(std::min(phone.size(), UserRecord::kPhoneRoom));
  }
  record.set_user(user);
  record.set_baudRate(baud_rate);
  record.set_userRecordNumber(record_number);
  return record;
}

}  // namespace fakes

#endif  // TESTING_CALLER_RECORD_H_
