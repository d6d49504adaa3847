// DOOR.SYS: the plain-text door file of 31 or 52 lines that a host writes
// into the node directory for the caller on line. The door takes from it
// what it would take from exitinfo.bbs and never writes it.
//
// Lines count from 1 and end at CR LF, LF or CR; the last may have no end; a
// Ctrl-Z at the very end of the file is the DOS end-of-file mark. Blanks at
// the end of a line are cut. A file of fewer than 14 lines, and a line the
// door uses that holds a control byte (below 20h), are unreadable.
//
//   line  1  the port; "COM0:" is a local logon, whatever line 2 says
//   line  2  the connection rate, a decimal 0 to 4294967295; not read for
//            a local logon
//   line 10  the caller's name: up to 35 characters kept
//   line 12  the home or voice phone: choice "1"
//   line 13  the work or data phone: choice "2"
//   line 14  the password: 15 characters at most can be typed
//   line 26  the user record number counted from 1 (1 to 65536), stored
//            minus 1; a file of 14 to 25 lines has none and gives 0
//
// A phone line of up to 12 characters goes into its room as it stands. A
// longer one goes in as its dial characters (platform/dial_string.h), a
// leading long-distance "1" of an 11-digit number dropped, when that fits;
// otherwise as its first 12 characters, marked as not fitting: such a
// number is never dialled.
#ifndef BBSFILES_DOOR_SYS_H_
#define BBSFILES_DOOR_SYS_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "bbsfiles/exit_info.h"
#include "platform/io_status.h"

namespace bbsfiles {

// How a phone line went into its 12-character room.
enum class PhoneFit {
  kAsWritten,  // it fitted as it stands
  kDialable,   // its dial characters, which fit
  kTooLong,    // its first 12 characters: not to be dialled
};

// What the door takes from a DOOR.SYS, and what was cut on the way.
struct DoorSysCaller {
  static constexpr int kMinLines = 14;
  static constexpr size_t kPasswordRoom = 15;

  // The name, the password (its first 15 characters), the phones and the
  // user record number as exitinfo.bbs would hold them: counted strings
  // with zero bytes after the characters. The speed field holds the rate
  // where it fits 16 bits, else 65535; use `rate`.
  ExitInfoRecord exitInfo;
  uint32_t rate = 0;                      // line 2; 0 for a local logon
  bool localLogon = false;                // line 1 is COM0:
  int lines = 0;                          // the lines the file holds
  size_t nameLength = 0;                  // the characters of line 10 (more than 35 are cut)
  std::array<std::string, 2> phoneLines;  // lines 12 and 13 as written
  std::array<PhoneFit, 2> phoneFit{};
  size_t passwordLength = 0;   // of line 14: more than 15 cannot be typed
  bool hasUserNumber = false;  // line 26 is there

  bool PasswordTooLong() const { return passwordLength > kPasswordRoom; }
};

// Why a DOOR.SYS is unreadable: the line at fault (0 for the whole file)
// and the reason, as in "DOOR.SYS line 2: REASON".
struct DoorSysProblem {
  int line = 0;
  std::string reason;

  // "DOOR.SYS line N: REASON", or "DOOR.SYS: REASON" for the whole file.
  std::string Text() const;
};

struct DoorSysFile {
  // The name the door reads, by the DOS-name rule (any letter case).
  static constexpr char kName[] = "DOOR.SYS";

  // Reads the text of a DOOR.SYS; false, with `problem` set, when it is
  // unreadable.
  static bool Parse(std::string_view text, DoorSysCaller* caller, DoorSysProblem* problem);
  // Reads the file: a regular file only (no FIFO, no device), at most
  // platform::kMaxTextFileBytes, no lock waited for. A status that is not
  // ok: it could not be read; ok with `problem` set: it is unreadable.
  static platform::IoStatus Read(const std::string& name, DoorSysCaller* caller,
                                 DoorSysProblem* problem);
};

}  // namespace bbsfiles

#endif  // BBSFILES_DOOR_SYS_H_
