// The host-record readers on arbitrary bytes: the input is written as each
// of the three host files and read back as the two programs read them.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "bbsfiles/counted_string.h"
#include "bbsfiles/exit_info.h"
#include "bbsfiles/sys_info.h"
#include "bbsfiles/user_record.h"
#include "bbsfiles/users_file.h"
#include "flagsetter/flag_procedures.h"
#include "platform/visible_text.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/fuzz_files.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

using bbsfiles::CountedString;
using bbsfiles::UserRecord;

// The offsets handed to this are plain numbers, so the expected bytes come from the raw input and
// not from the record classes' own constants.
std::string Slice(const std::string& bytes, size_t offset, size_t size) {
  return bytes.substr(offset, size);
}

template <typename Record>
std::string Bytes(const Record& record) {
  return std::string(reinterpret_cast<const char*>(record.bytes().data()), record.bytes().size());
}

// Compares a counted string with its raw bytes. A length byte beyond the room must be cut to the
// room: 200 in a 35-byte field gives 35 characters of text.
void CheckCounted(const CountedString& field, const std::string& raw) {
  // raw: the length byte and the room.
  const size_t length = std::min<size_t>(static_cast<uint8_t>(raw[0]), field.room());
  FUZZ_CHECK(field.Text() == raw.substr(1, length));
  // The room is compared whole, so bytes behind the counted length must come through as they were
  // read.
  FUZZ_CHECK(field.Room() == raw.substr(1, field.room()));
}

// Each slice is one length byte plus the room: 36 bytes hold a 35-character name, and the first
// phone at 78 takes 13, so the second starts at 91.
void CheckUser(const UserRecord& user, const std::string& raw) {
  FUZZ_CHECK(Bytes(user) == raw);
  CheckCounted(user.name(), Slice(raw, 0, 36));
  CheckCounted(user.password(), Slice(raw, 62, 16));
  CheckCounted(user.phone1(), Slice(raw, 78, 13));
  CheckCounted(user.phone2(), Slice(raw, 91, 13));
  // The name search of the flag setter against a plain comparison.
  const std::string upper = platform::UpperCaseAscii(user.name().Text());
  FUZZ_CHECK(flagsetter::NameMatches(user, upper));
  // One character more than the name must not match, which catches a comparison that stops at the
  // end of the shorter text. An empty name is covered too: it matches "" but not "X".
  FUZZ_CHECK(!flagsetter::NameMatches(user, upper + "X"));
}

// Works on a copy and compares every byte. An index outside 1 to 4 or a bit outside 0 to 7 leaves
// no target byte, so the whole record must stay as it was.
void CheckChangeFlag(const UserRecord& user, int index, int bit, bool clear) {
  UserRecord changed = user;
  changed.ChangeFlag(index, bit, clear);
  for (size_t i = 0; i < UserRecord::kSize; ++i) {
    const uint8_t before = user.bytes()[i];
    const uint8_t after = changed.bytes()[i];
    // The range tests come first, so index - 1 is converted to size_t only when it is 0 to 3, and
    // the shift below only sees bits 0 to 7. Index 2 with bit 3 means the second flag byte and
    // mask 0x08.
    const bool target = index >= 1 && index <= 4 && bit >= 0 && bit <= 7 &&
                        i == UserRecord::kFlagsOffset + static_cast<size_t>(index - 1);
    if (!target) {
      FUZZ_CHECK(before == after);
      continue;
    }
    const uint8_t mask = static_cast<uint8_t>(1u << bit);
    FUZZ_CHECK((before & ~mask) == (after & ~mask));
    FUZZ_CHECK(((after & mask) != 0) == !clear);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::FuzzInput input(data, size);
  // Both ranges reach one step past the valid values at each end, so refused changes are tried as
  // well. The three choices use up five bytes before the file contents begin.
  const int flag_index = input.Range(0, 5);
  const int flag_bit = input.Range(-1, 8);
  const bool clear = input.Bool();
  const std::string bytes = input.Rest();

  // exitinfo.bbs: its first 453 bytes, or a short read.
  fuzz::FuzzDir::Write("exitinfo.bbs", bytes);
  bbsfiles::ExitInfoRecord exit_info;
  // The file was written under a lower-case name, so on a case-sensitive file system this succeeds
  // only if the reader ignores case.
  const platform::IoStatus exit_status =
      bbsfiles::ExitInfoFile::Read(fuzz::FuzzDir::File("EXITINFO.BBS"), &exit_info);
  if (bytes.size() < bbsfiles::ExitInfoRecord::kSize) {
    FUZZ_CHECK(exit_status.code == platform::kShortRead);
  } else {
    FUZZ_CHECK(exit_status.ok());
    FUZZ_CHECK(Bytes(exit_info) == bytes.substr(0, bbsfiles::ExitInfoRecord::kSize));
    CheckUser(exit_info.user(), bytes.substr(241, UserRecord::kSize));
    // Low byte first: 0x02 then 0x01 is record 258.
    FUZZ_CHECK(exit_info.userRecordNumber() ==
               (static_cast<uint8_t>(bytes[445]) | static_cast<uint8_t>(bytes[446]) << 8));
    // The flag setter's rewrite: exactly one record, changed only in its flag.
    UserRecord caller = exit_info.user();
    caller.ChangeFlag(flag_index, flag_bit, clear);
    exit_info.set_user(caller);
    FUZZ_CHECK(
        bbsfiles::ExitInfoFile::Rewrite(fuzz::FuzzDir::File("exitinfo.bbs"), exit_info).ok());
    const std::string after = fuzz::FuzzDir::Read("exitinfo.bbs");
    // Input past the record must be gone after the rewrite: a 500-byte file comes back as 453
    // bytes.
    FUZZ_CHECK(after == Bytes(exit_info));
    FUZZ_CHECK(after.substr(0, 241) == bytes.substr(0, 241));
    FUZZ_CHECK(after.substr(399, 54) == bytes.substr(399, 54));
  }

  // sysinfo.bbs: the caller name by its length byte, cut at the record's end.
  fuzz::FuzzDir::Write("sysinfo.bbs", bytes);
  bbsfiles::SysInfoRecord sys_info;
  const platform::IoStatus sys_status =
      bbsfiles::SysInfoFile::Read(fuzz::FuzzDir::File("SYSINFO.BBS"), &sys_info);
  if (bytes.size() < bbsfiles::SysInfoRecord::kSize) {
    FUZZ_CHECK(sys_status.code == platform::kShortRead);
  } else {
    FUZZ_CHECK(sys_status.ok());
    // The cast keeps a length byte of 150 at 150; as a signed char it would turn into a huge
    // size_t and be cut to 163.
    const size_t length = std::min<size_t>(static_cast<uint8_t>(bytes[4]), 163);
    FUZZ_CHECK(sys_info.callerName() == bytes.substr(5, length));
  }

  // users.bbs: whole records in order, then at the end either nothing left
  // or a short read; a flag change through the file touches one byte.
  fuzz::FuzzDir::Write("users.bbs", bytes);
  bbsfiles::UsersFile users;
  FUZZ_CHECK(users.Open(fuzz::FuzzDir::File("Users.BBS")).ok());
  const size_t whole = bytes.size() / UserRecord::kSize;
  size_t read = 0;
  for (;;) {
    bool at_end = false;
    FUZZ_CHECK(users.AtEnd(&at_end).ok());
    if (at_end) {
      // The end may be reported only when no byte is left. A partial record at the tail must
      // instead show up as a short read below.
      FUZZ_CHECK(bytes.size() % UserRecord::kSize == 0 && read == whole);
      break;
    }
    UserRecord record;
    const platform::IoStatus status = users.ReadNext(&record);
    if (!status.ok()) {
      FUZZ_CHECK(status.code == platform::kShortRead);
      FUZZ_CHECK(read == whole && bytes.size() % UserRecord::kSize != 0);
      break;
    }
    CheckUser(record, bytes.substr(read * UserRecord::kSize, UserRecord::kSize));
    CheckChangeFlag(record, flag_index, flag_bit, clear);
    ++read;
  }
  // Without a whole record the remainder would divide by zero. With three records, a first byte of
  // 7 picks record 1.
  if (whole > 0) {
    const uint32_t number = static_cast<uint32_t>(static_cast<uint8_t>(bytes[0]) % whole);
    UserRecord record;
    FUZZ_CHECK(users.Seek(number).ok());
    FUZZ_CHECK(users.ReadNext(&record).ok());
    record.ChangeFlag(flag_index, flag_bit, clear);
    // Reading moved the position on to the next record, so without this second seek the change
    // would land there.
    FUZZ_CHECK(users.Seek(number).ok());
    FUZZ_CHECK(users.WriteRecord(record).ok());
  }
  FUZZ_CHECK(users.Close().ok());
  const std::string after = fuzz::FuzzDir::Read("users.bbs");
  // Equal sizes also keep the byte-by-byte comparison below within both strings.
  FUZZ_CHECK(after.size() == bytes.size());
  size_t differing = 0;
  for (size_t i = 0; i < after.size(); ++i) differing += after[i] != bytes[i];
  // None differs when the bit already had the wanted value or the index or bit was out of range.
  FUZZ_CHECK(differing <= 1);
  return 0;
}
