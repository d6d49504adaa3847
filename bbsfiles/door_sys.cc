#include "bbsfiles/door_sys.h"

#include <algorithm>
#include <vector>

#include "bbsfiles/user_record.h"
#include "platform/dial_string.h"
#include "platform/dos_file.h"
#include "platform/report_text.h"

namespace bbsfiles {

namespace {

constexpr int kPortLine = 1;
constexpr int kRateLine = 2;
constexpr int kNameLine = 10;
constexpr int kPhone1Line = 12;
constexpr int kPhone2Line = 13;
constexpr int kPasswordLine = 14;
constexpr int kUserNumberLine = 26;
// Counted from 1, so the highest number minus 1, 65535, still fits the record's 16-bit field.
constexpr uint32_t kMaxUserNumber = 65536;

// The lines of the text: CR LF, LF or CR end one; blanks at the end are cut.
std::vector<std::string_view> SplitLines(std::string_view text) {
  // Ctrl-Z marks the end of a DOS text file: only there is it no control
  // byte of a line.
  while (!text.empty() && text.back() == '\x1A') text.remove_suffix(1);
  std::vector<std::string_view> lines;
  size_t pos = 0;
  // A line end as the last bytes starts no further line: "a\r\n" gives one line, "a\r\n\r\n" gives
  // two, the second empty.
  while (pos < text.size()) {
    size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    while (!line.empty() && line.back() == ' ') line.remove_suffix(1);
    lines.push_back(line);
    pos = end;
    if (pos < text.size()) {
      const bool cr = text[pos] == '\r';
      ++pos;
      // CR LF is one end, but LF CR is two, with an empty line between them.
      if (cr && pos < text.size() && text[pos] == '\n') ++pos;
    }
  }
  return lines;
}

bool HasControlByte(std::string_view line) {
  // Without the cast, a signed char would make bytes from 80h up negative and so count them as
  // control bytes.
  return std::any_of(line.begin(), line.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

// A decimal of 1 to 10 digits, nothing else, at most `max`.
bool ReadDecimal(std::string_view text, uint64_t max, uint64_t* value) {
  // Ten digits reach at most 9999999999, so the 64-bit sum below cannot overflow. Leading zeros
  // count towards the ten.
  if (text.empty() || text.size() > 10) return false;
  uint64_t number = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + static_cast<uint64_t>(c - '0');
  }
  if (number > max) return false;
  *value = number;
  return true;
}

bool IsLocalPort(std::string_view port) {
  return port.size() == 5 && (port[0] == 'C' || port[0] == 'c') &&
         (port[1] == 'O' || port[1] == 'o') && (port[2] == 'M' || port[2] == 'm') &&
         port.substr(3) == "0:";
}

// A counted string of `room` holding `text`, zero bytes after it, as a host
// fills one.
void StoreFilled(uint8_t* field, size_t room, std::string_view text) {
  // The length byte and the whole room are cleared first, because Store() does not touch the bytes
  // after the text.
  std::fill_n(field, room + 1, uint8_t{0});
  CountedString::Store(field, room, std::string(text.substr(0, room)));
}

PhoneFit FitPhone(std::string_view line, std::string* stored) {
  if (line.size() <= UserRecord::kPhoneRoom) {
    *stored = line;
    return PhoneFit::kAsWritten;
  }
  std::string dialable = platform::DialableNumber(line);
  // "+1 703 555 0142" comes to 17035550142, 11 digits and one too many for most short forms;
  // without the leading 1 it is 7035550142.
  if (dialable.size() == 11 && dialable[0] == '1' &&
      dialable.find_first_not_of("0123456789") == std::string::npos)
    dialable.erase(0, 1);
  if (dialable.size() <= UserRecord::kPhoneRoom) {
    *stored = dialable;
    return PhoneFit::kDialable;
  }
  *stored = line.substr(0, UserRecord::kPhoneRoom);
  return PhoneFit::kTooLong;
}

}  // namespace

std::string DoorSysProblem::Text() const {
  if (line == 0) return std::string(DoorSysFile::kName) + ": " + reason;
  return std::string(DoorSysFile::kName) + " line " + std::to_string(line) + ": " + reason;
}

bool DoorSysFile::Parse(std::string_view text, DoorSysCaller* caller, DoorSysProblem* problem) {
  const std::vector<std::string_view> lines = SplitLines(text);
  auto fail = [problem](int line, std::string reason) {
    *problem = {line, std::move(reason)};
    return false;
  };
  if (lines.size() < static_cast<size_t>(DoorSysCaller::kMinLines))
    return fail(0, "it holds " + platform::Counted(lines.size(), "line") + ", fewer than the " +
                       std::to_string(DoorSysCaller::kMinLines) + " the door needs");
  // At most 1 MiB of text: the count fits.
  const int count = static_cast<int>(lines.size());
  auto line = [&lines](int number) { return lines[static_cast<size_t>(number - 1)]; };
  // A local logon has no connection rate: line 2 is not used, whatever a
  // host writes there ("Local", nothing, anything).
  const bool local_logon = IsLocalPort(line(kPortLine));
  for (int number : {kPortLine, kRateLine, kNameLine, kPhone1Line, kPhone2Line, kPasswordLine,
                     kUserNumberLine}) {
    if (number == kRateLine && local_logon) continue;
    if (number <= count && HasControlByte(line(number))) return fail(number, "control byte");
  }

  DoorSysCaller read;
  read.lines = count;
  read.localLogon = local_logon;
  uint64_t rate = 0;
  if (!local_logon && !ReadDecimal(line(kRateLine), UINT32_MAX, &rate))
    return fail(kRateLine, "not a connection rate (a whole number 0 to 4294967295)");
  read.rate = static_cast<uint32_t>(rate);
  read.exitInfo.set_baudRate(static_cast<int16_t>(std::min<uint32_t>(read.rate, 65535)));

  if (count >= kUserNumberLine) {
    uint64_t number = 0;
    if (!ReadDecimal(line(kUserNumberLine), kMaxUserNumber, &number) || number == 0)
      return fail(kUserNumberLine, "not a user record number (1 to 65536)");
    read.hasUserNumber = true;
    read.exitInfo.set_userRecordNumber(static_cast<uint16_t>(number - 1));
  }

  UserRecord user;
  uint8_t* bytes = user.bytes().data();
  read.nameLength = line(kNameLine).size();
  StoreFilled(bytes + UserRecord::kNameOffset, UserRecord::kNameRoom, line(kNameLine));
  read.passwordLength = line(kPasswordLine).size();
  StoreFilled(bytes + UserRecord::kPasswordOffset, UserRecord::kPasswordRoom, line(kPasswordLine));
  const int phone_lines[2] = {kPhone1Line, kPhone2Line};
  const size_t phone_offsets[2] = {UserRecord::kPhone1Offset, UserRecord::kPhone2Offset};
  for (size_t i = 0; i < 2; ++i) {
    read.phoneLines[i] = line(phone_lines[i]);
    std::string stored;
    read.phoneFit[i] = FitPhone(line(phone_lines[i]), &stored);
    StoreFilled(bytes + phone_offsets[i], UserRecord::kPhoneRoom, stored);
  }
  read.exitInfo.set_user(user);
  *caller = read;
  return true;
}

platform::IoStatus DoorSysFile::Read(const std::string& name, DoorSysCaller* caller,
                                     DoorSysProblem* problem) {
  *problem = {};
  std::string text;
  const platform::IoStatus status = platform::ReadWholeFile(name, &text, true);
  if (!status.ok()) return status;
  // A refused text shows only in the problem, not in the status; the problem was cleared above so
  // that an old reason cannot pass for a new one.
  Parse(text, caller, problem);
  return status;
}

}  // namespace bbsfiles
