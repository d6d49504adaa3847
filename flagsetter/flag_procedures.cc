#include "flagsetter/flag_procedures.h"

#include <algorithm>

#include "bbsfiles/exit_info.h"
#include "bbsfiles/sys_info.h"
#include "bbsfiles/users_file.h"
#include "flagsetter/code_places.h"
#include "flagsetter/interrupt.h"
#include "flagsetter/io_error.h"
#include "platform/dos_file.h"
#include "platform/file_lock.h"
#include "platform/visible_text.h"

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

// Takes the lock that is held across a read-modify-write of `name`. Another
// program that holds the file locked for platform::kLockWaitSeconds is a
// lock violation (DOS code 33) at this step; a file that cannot even be
// opened for the lock is left to the open that follows, which reports it.
void TakeLock(platform::NamedFileLock& lock, const char* name, CodePlace where) {
  const platform::IoStatus status = lock.Lock(name);
  if (status.refusal == platform::Refusal::kLockTimeout) CheckIo(status, name, where);
}

}  // namespace

std::string ProgressLine(const FlagRun& run) {
  return "Changing " + platform::ConsoleText(run.targetName) + "'s " + run.flagChange.flagWord +
         " flag to " + run.flagChange.onOffWord;
}

std::string NotFoundLine(const FlagRun& run) {
  return "'" + platform::ConsoleText(run.targetName) +
         "' not found in users.bbs. Exiting without doing anything.";
}

bool FileExists(const std::string& name, platform::IoStatus* why) {
  platform::DosFile file;
  const platform::IoStatus status = file.Open(name, platform::DosFile::Mode::kReadWrite);
  if (why != nullptr) *why = status;
  if (!status.ok()) return false;
  file.Close();
  return true;
}

bool NameMatches(const UserRecord& record, const std::string& upper_name) {
  const uint8_t* field = record.bytes().data() + UserRecord::kNameOffset;
  const size_t length = std::min<size_t>(field[0], UserRecord::kNameRoom);
  if (length != upper_name.size()) return false;
  for (size_t i = 0; i < length; ++i) {
    if (platform::UpperCaseAscii(static_cast<char>(field[1 + i])) != upper_name[i]) return false;
  }
  return true;
}

void ChangeExitInfo(FlagRun& run) {
  // The file is rewritten whole: only a regular file will do, never a
  // device or whatever else the name may lead to.
  platform::IoStatus why;
  if (!FileExists(kExitInfoName, &why) || !platform::NamesRegularFile(kExitInfoName, &why)) {
    ExplainRefusal(kExitInfoName, why);
    PrintLine("Cant find exitinfo.bbs! Exiting without doing anything.",
              place::kExitInfoMissingLine);
    EndProgram(0);
  }
  // Another flag setter changing the exchange file at the same time waits
  // until this one has put its record into place, and then reads it:
  // neither change is lost. Any other trouble with the lock changes
  // nothing; the read below reports what is wrong with the file.
  platform::NamedFileLock exit_lock;
  TakeLock(exit_lock, kExitInfoName, place::kExitInfoLock);
  ExitInfoRecord exit_info;
  CheckIo(ExitInfoFile::Read(kExitInfoName, &exit_info), kExitInfoName, place::kExitInfoRead);
  UserRecord caller = exit_info.user();
  ChangeFlag(run.flagChange, caller);
  exit_info.set_user(caller);
  {
    // The rewrite goes through a new file renamed into place, or is one
    // write in place; an interrupt waits until it is done.
    InterruptGuard guard;
    CheckIo(ExitInfoFile::Rewrite(kExitInfoName, exit_info), kExitInfoName,
            place::kExitInfoRewrite);
  }
  run.targetRecordNumber = exit_info.userRecordNumber();
  run.targetName = caller.name().Text();
}

void LoadCallerName(FlagRun& run) {
  platform::IoStatus why;
  if (!FileExists(kSysInfoName, &why)) {
    ExplainRefusal(kSysInfoName, why);
    PrintLine("Cant find sysinfo.bbs! Exiting without doing anything.", place::kSysInfoMissingLine);
    EndProgram(0);
  }
  SysInfoRecord sys_info;
  CheckIo(SysInfoFile::Read(kSysInfoName, &sys_info), kSysInfoName, place::kSysInfoRead);
  run.targetName = sys_info.callerName();
}

void ChangeUserByNumber(FlagRun& run) {
  PrintLine(ProgressLine(run), place::kByNumberProgressLine);
  // The read-modify-write of a record holds users.bbs for itself, so that
  // two flag setters changing the same record at once lose no change (see
  // TakeLock).
  platform::NamedFileLock users_lock;
  TakeLock(users_lock, kUsersName, place::kByNumberLock);
  UsersFile users;
  CheckIo(users.Open(kUsersName), kUsersName, place::kByNumberOpen);
  CheckIo(users.Seek(run.targetRecordNumber), kUsersName, place::kByNumberSeekToRead);
  UserRecord record;
  CheckIo(users.ReadNext(&record), kUsersName, place::kByNumberRead);
  ChangeFlag(run.flagChange, record);
  {
    InterruptGuard guard;
    CheckIo(users.Seek(run.targetRecordNumber), kUsersName, place::kByNumberSeekToWrite);
    CheckIo(users.WriteRecord(record), kUsersName, place::kByNumberWrite);
  }
  CheckIo(users.Close(), kUsersName, place::kByNumberClose);
}

void ChangeUserByName(FlagRun& run) {
  PrintLine(ProgressLine(run), place::kByNameProgressLine);
  platform::NamedFileLock users_lock;  // as in ChangeUserByNumber
  TakeLock(users_lock, kUsersName, place::kByNameLock);
  UsersFile users;
  CheckIo(users.Open(kUsersName), kUsersName, place::kByNameOpen);
  run.targetRecordNumber = 0;
  const std::string upper_name = platform::UpperCaseAscii(run.targetName);
  UserRecord record;
  for (;;) {
    bool at_end = false;
    CheckIo(users.AtEnd(&at_end), kUsersName, place::kByNameEndTest);
    if (at_end) {
      PrintLine(NotFoundLine(run), place::kByNameNotFoundLine);
      EndProgram(0);
    }
    CheckIo(users.ReadNext(&record), kUsersName, place::kByNameRead);
    if (NameMatches(record, upper_name)) break;
    ++run.targetRecordNumber;
  }
  ChangeFlag(run.flagChange, record);
  {
    InterruptGuard guard;
    CheckIo(users.Seek(run.targetRecordNumber), kUsersName, place::kByNameSeek);
    CheckIo(users.WriteRecord(record), kUsersName, place::kByNameWrite);
  }
  CheckIo(users.Close(), kUsersName, place::kByNameClose);
}

void ChangeAllUsers(FlagRun& run) {
  PrintLine(
      "Changing ALL users " + run.flagChange.flagWord + " flag to " + run.flagChange.onOffWord,
      place::kAllProgressLine);
  run.targetRecordNumber = 0;
  platform::NamedFileLock users_lock;  // as in ChangeUserByNumber
  TakeLock(users_lock, kUsersName, place::kAllLock);
  UsersFile users;
  CheckIo(users.Open(kUsersName), kUsersName, place::kAllOpen);
  UserRecord record;
  for (;;) {
    bool at_end = false;
    CheckIo(users.AtEnd(&at_end), kUsersName, place::kAllEndTest);
    if (at_end) break;
    CheckIo(users.ReadNext(&record), kUsersName, place::kAllRead);
    ChangeFlag(run.flagChange, record);
    {
      InterruptGuard guard;
      CheckIo(users.Seek(run.targetRecordNumber), kUsersName, place::kAllSeek);
      CheckIo(users.WriteRecord(record), kUsersName, place::kAllWrite);
    }
    ++run.targetRecordNumber;
  }
  CheckIo(users.Close(), kUsersName, place::kAllClose);
}

void FinishRun() {
  PrintLine("Thanks for using Bitlatch...", place::kThanksLine);
  EndProgram(0);
}

}  // namespace flagsetter
