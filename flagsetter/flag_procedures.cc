#include "flagsetter/flag_procedures.h"

#include <algorithm>

#include "bbsfiles/exit_info.h"
#include "bbsfiles/sys_info.h"
#include "bbsfiles/users_file.h"
#include "flagsetter/code_places.h"
#include "flagsetter/interrupt.h"
#include "flagsetter/io_error.h"
#include "platform/dos_file.h"

namespace flagsetter {

using bbsfiles::ExitInfoFile;
using bbsfiles::ExitInfoRecord;
using bbsfiles::SysInfoFile;
using bbsfiles::SysInfoRecord;
using bbsfiles::UserRecord;
using bbsfiles::UsersFile;

namespace {

void ChangeFlag(const FlagChange& change, UserRecord& record) {
  record.ChangeFlag(change.flagByteIndex, change.bit, change.clear);
}

std::string ProgressLine(const FlagRun& run) {
  return "Changing " + run.targetName + "'s " + run.flagChange.flagWord + " flag to " +
         run.flagChange.onOffWord;
}

char UpperCaseByte(uint8_t c) {
  return static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
}

}  // namespace

bool FileExists(const std::string& name) {
  return platform::DosFileOpens(name, platform::DosFile::Mode::kReadWrite);
}

bool NameMatches(const UserRecord& record, const std::string& upper_name) {
  const uint8_t* field = record.bytes().data() + UserRecord::kNameOffset;
  const size_t length = std::min<size_t>(field[0], UserRecord::kNameRoom);
  if (length != upper_name.size()) return false;
  for (size_t i = 0; i < length; ++i) {
    if (UpperCaseByte(field[1 + i]) != upper_name[i]) return false;
  }
  return true;
}

void ChangeExitInfo(FlagRun& run) {
  if (!FileExists(kExitInfoName)) {
    PrintLine("Cant find exitinfo.bbs! Exiting without doing anything.",
              place::kExitInfoMissingLine);
    EndProgram(0);
  }
  ExitInfoRecord exit_info;
  CheckIo(ExitInfoFile::Read(kExitInfoName, &exit_info), place::kExitInfoRead);
  UserRecord caller = exit_info.user();
  ChangeFlag(run.flagChange, caller);
  exit_info.set_user(caller);
  {
    // The rewrite goes through a new file renamed into place; an interrupt
    // waits until the rename is done or the new file is gone again.
    InterruptGuard guard;
    CheckIo(ExitInfoFile::Rewrite(kExitInfoName, exit_info), place::kExitInfoRewrite);
  }
  run.targetRecordNumber = exit_info.userRecordNumber();
  run.targetName = caller.name().Text();
}

void LoadCallerName(FlagRun& run) {
  if (!FileExists(kSysInfoName)) {
    PrintLine("Cant find sysinfo.bbs! Exiting without doing anything.", place::kSysInfoMissingLine);
    EndProgram(0);
  }
  SysInfoRecord sys_info;
  CheckIo(SysInfoFile::Read(kSysInfoName, &sys_info), place::kSysInfoRead);
  run.targetName = sys_info.callerName();
}

void ChangeUserByNumber(FlagRun& run) {
  PrintLine(ProgressLine(run), place::kByNumberProgressLine);
  UsersFile users;
  CheckIo(users.Open(kUsersName), place::kByNumberOpen);
  CheckIo(users.Seek(run.targetRecordNumber), place::kByNumberSeekToRead);
  UserRecord record;
  CheckIo(users.ReadNext(&record), place::kByNumberRead);
  ChangeFlag(run.flagChange, record);
  {
    InterruptGuard guard;
    CheckIo(users.Seek(run.targetRecordNumber), place::kByNumberSeekToWrite);
    CheckIo(users.WriteRecord(record), place::kByNumberWrite);
  }
  CheckIo(users.Close(), place::kByNumberClose);
}

void ChangeUserByName(FlagRun& run) {
  PrintLine(ProgressLine(run), place::kByNameProgressLine);
  UsersFile users;
  CheckIo(users.Open(kUsersName), place::kByNameOpen);
  run.targetRecordNumber = 0;
  const std::string upper_name = UpperCase(run.targetName);
  UserRecord record;
  for (;;) {
    bool at_end = false;
    CheckIo(users.AtEnd(&at_end), place::kByNameEndTest);
    if (at_end) {
      PrintLine("'" + run.targetName + "' not found in users.bbs. Exiting without doing anything.",
                place::kByNameNotFoundLine);
      EndProgram(0);
    }
    CheckIo(users.ReadNext(&record), place::kByNameRead);
    if (NameMatches(record, upper_name)) break;
    ++run.targetRecordNumber;
  }
  ChangeFlag(run.flagChange, record);
  {
    InterruptGuard guard;
    CheckIo(users.Seek(run.targetRecordNumber), place::kByNameSeek);
    CheckIo(users.WriteRecord(record), place::kByNameWrite);
  }
  CheckIo(users.Close(), place::kByNameClose);
}

void ChangeAllUsers(FlagRun& run) {
  PrintLine(
      "Changing ALL users " + run.flagChange.flagWord + " flag to " + run.flagChange.onOffWord,
      place::kAllProgressLine);
  run.targetRecordNumber = 0;
  UsersFile users;
  CheckIo(users.Open(kUsersName), place::kAllOpen);
  UserRecord record;
  for (;;) {
    bool at_end = false;
    CheckIo(users.AtEnd(&at_end), place::kAllEndTest);
    if (at_end) break;
    CheckIo(users.ReadNext(&record), place::kAllRead);
    ChangeFlag(run.flagChange, record);
    {
      InterruptGuard guard;
      CheckIo(users.Seek(run.targetRecordNumber), place::kAllSeek);
      CheckIo(users.WriteRecord(record), place::kAllWrite);
    }
    ++run.targetRecordNumber;
  }
  CheckIo(users.Close(), place::kAllClose);
}

void FinishRun() {
  PrintLine("Thanks for using Bitlatch...", place::kThanksLine);
  EndProgram(0);
}

}  // namespace flagsetter
