// The flag setter's procedures: from them the command line builds its four
// runs (EXIT, AFTER, ALL, one user by name).
#ifndef FLAGSETTER_FLAG_PROCEDURES_H_
#define FLAGSETTER_FLAG_PROCEDURES_H_

#include <cstdint>
#include <string>

#include "bbsfiles/user_record.h"
#include "flagsetter/flag_change.h"
#include "platform/io_status.h"

namespace flagsetter {

inline constexpr char kExitInfoName[] = "EXITINFO.BBS";
inline constexpr char kSysInfoName[] = "SYSINFO.BBS";
inline constexpr char kUsersName[] = "users.bbs";

// The values one run of the procedures shares.
struct FlagRun {
  FlagChange flagChange;
  std::string targetName;
  // The record in users.bbs: taken from the exchange record (16 bits), or
  // counted by the scans. The scans count past 65,535, so that in a bigger
  // file every record is written back where it was read.
  uint32_t targetRecordNumber = 0;
};

// Whether the file opens for reading and writing; a file that may not be
// written counts as missing. Reports nothing; `why`, when given, tells why
// it does not open.
bool FileExists(const std::string& name, platform::IoStatus* why = nullptr);

// Changes the flag in the caller's record of exitinfo.bbs, and takes the
// caller's record number and name from it. Ends the program with 0 when the
// file is missing.
void ChangeExitInfo(FlagRun& run);
// Takes the last caller's name from sysinfo.bbs. Ends the program with 0 when
// the file is missing.
void LoadCallerName(FlagRun& run);
// Changes the users.bbs record at run.targetRecordNumber, whatever its name.
void ChangeUserByNumber(FlagRun& run);
// Changes the first users.bbs record named run.targetName (a to z folded).
// Ends the program with 0 when there is none.
void ChangeUserByName(FlagRun& run);
// Changes every record of users.bbs.
void ChangeAllUsers(FlagRun& run);
// Prints the closing line and ends the program with 0.
[[noreturn]] void FinishRun();

// The two lines that name the target user: "Changing NAME's FLAG flag to
// ONOFF" and "'NAME' not found in users.bbs. Exiting without doing
// anything." NAME is run.targetName with its control bytes (00h to 1Fh and
// 7Fh) written \xHH (platform::ConsoleText), so that a name taken from
// exitinfo.bbs or sysinfo.bbs cannot drive the sysop's terminal; every
// other byte is as it is.
std::string ProgressLine(const FlagRun& run);
std::string NotFoundLine(const FlagRun& run);

// Whether the record's name is `upper_name` when a to z are folded, of the
// same length; allocates nothing, as it runs once per record of a scan.
bool NameMatches(const bbsfiles::UserRecord& record, const std::string& upper_name);

}  // namespace flagsetter

#endif  // FLAGSETTER_FLAG_PROCEDURES_H_
