/*
 * Reports what the door would make of its drop file right now, as a list of notes, warnings and
 * problems. CheckDropFile picks a branch from the setting; a branch for a known file first makes
 * sure that a regular file is there, then has the bbsfiles reader parse it, then describes the
 * caller. The helpers append to one Findings object, so the order of calls is the order of the
 * report, and an early return ends the list at the first obstacle that makes later checks
 * pointless.
 */
#include "door/check/check_drop_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "bbsfiles/door_sys.h"
#include "bbsfiles/exit_info.h"
#include "platform/dos_file.h"
#include "platform/visible_text.h"
#include "verifier/drop_file.h"

namespace door {

namespace {

using platform::QuotedText;
using Kind = DropFileFinding::Kind;
using verifier::DropFile;

class Findings {
 public:
  void Note(std::string text) { found.push_back({Kind::kNote, std::move(text)}); }
  void Warning(std::string text) { found.push_back({Kind::kWarning, std::move(text)}); }
  void Problem(std::string text) { found.push_back({Kind::kProblem, std::move(text)}); }
  std::vector<DropFileFinding> found;
};

// Any entry that stat can reach counts, even a directory, and any stat failure counts as absent.
// That is enough for choosing hints; LookAt makes the strict test before a file is read.
bool Present(const std::string& dos_name) {
  struct stat st;
  return stat(platform::ResolveDosName(dos_name).c_str(), &st) == 0;
}

// Whether the name leads to a regular file; otherwise the finding is made.
bool LookAt(Findings& findings, const std::string& name, off_t* size) {
  const std::string path = platform::ResolveDosName(name);
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    // Only ENOENT is harmless, because a missing drop file is normal between callers. Other
    // errors, such as a directory without search permission, would still be there when a caller
    // comes, so they are problems.
    if (errno == ENOENT) {
      findings.Note(name +
                    " is not here now; the BBS writes it for each caller before it "
                    "starts the door");
    } else {
      findings.Problem(name + " cannot be looked at: " + std::strerror(errno));
    }
    return false;
  }
  // This must come before the readers open the file: opening a FIFO, for instance, can block until
  // a writer appears. stat follows symbolic links, so a link to a regular file passes.
  if (!S_ISREG(st.st_mode)) {
    findings.Problem(name + " is not a regular file");
    return false;
  }
  *size = st.st_size;
  return true;
}

// True for a text of length zero and for one made only of zero bytes: a length byte of 3 followed
// by three zeros is empty, while "pw" stops the search at its first letter. Spaces count as a
// password.
bool EmptyPassword(const bbsfiles::ExitInfoRecord& record) {
  return record.user().password().Text().find_first_not_of('\0') == std::string::npos;
}

void WarnOnEmptyPassword(Findings& findings, const std::string& name,
                         const bbsfiles::ExitInfoRecord& record, bool door_sys_beside) {
  if (!EmptyPassword(record)) return;
  std::string text = name +
                     " holds an empty password for the caller: anyone who answers the callback "
                     "validates the account";
  // The advice makes sense only while exitinfo.bbs is the file being read, so CheckDoorSys passes
  // false here.
  if (door_sys_beside)
    text +=
        "; the BBS writes a DOOR.SYS here too, which holds the password: add the line "
        "DROPFILE DOOR.SYS to rv.cfg";
  findings.Warning(text);
}

void CheckExitInfo(Findings& findings) {
  const std::string name = verifier::DropFileName(DropFile::kExitInfo);
  const bool door_sys = Present(bbsfiles::DoorSysFile::kName);
  // These hints come before LookAt adds its own note about the missing file, so a directory with
  // only a DOOR.SYS gives the warning first and the note second. DOOR.SYS takes precedence: the
  // other two names are tried only without it, and each one present gets its own warning.
  if (!Present(name)) {
    if (door_sys) {
      findings.Warning(
          "only a DOOR.SYS is here, no exitinfo.bbs: if your BBS writes DOOR.SYS, add the line "
          "DROPFILE DOOR.SYS to rv.cfg");
    } else {
      for (const char* other : {"DOOR32.SYS", "DORINFO1.DEF"})
        if (Present(other))
          findings.Warning(std::string(other) +
                           " is here, but it carries no phone number or password, so it cannot "
                           "serve this door: have the BBS write exitinfo.bbs or DOOR.SYS");
    }
  }
  off_t size = 0;
  if (!LookAt(findings, name, &size)) return;
  bbsfiles::ExitInfoRecord record;
  const platform::IoStatus status = bbsfiles::ExitInfoFile::Read(name, &record);
  // The size that LookAt stored is shown beside the record size, so that a truncated or foreign
  // file can be told from the message alone.
  if (!status.ok()) {
    findings.Problem(name + " cannot be read (" + status.Reason() + ", " + std::to_string(size) +
                     " bytes; a record is " + std::to_string(bbsfiles::ExitInfoRecord::kSize) +
                     ")");
    return;
  }
  // The cast shows the rate as an unsigned 16-bit number: 57600 held in a signed 16-bit field
  // would otherwise print as -7936.
  findings.Note(name + ": caller " + QuotedText(record.user().name().Text()) + ", speed " +
                std::to_string(static_cast<uint16_t>(record.baudRate())) + ", user record " +
                std::to_string(record.userRecordNumber()));
  WarnOnEmptyPassword(findings, name, record, door_sys);
}

void NotePhone(Findings& findings, const bbsfiles::DoorSysCaller& caller, size_t i) {
  const std::string where = "DOOR.SYS line " + std::to_string(12 + i) + " (choice " +
                            std::to_string(i + 1) + ") " + QuotedText(caller.phoneLines[i]);
  const bbsfiles::UserRecord user = caller.exitInfo.user();
  const std::string stored = i == 0 ? user.phone1().Text() : user.phone2().Text();
  // A number that fits as written adds no finding. "+1 (202) 555-9876" has 17 characters, but its
  // dial characters "2025559876" are 10, so it earns a note and not a warning.
  switch (caller.phoneFit[i]) {
    case bbsfiles::PhoneFit::kAsWritten:
      return;
    case bbsfiles::PhoneFit::kDialable:
      findings.Note(where + " is longer than 12 characters: the door takes its dial characters " +
                    QuotedText(stored));
      return;
    case bbsfiles::PhoneFit::kTooLong:
      findings.Warning(where +
                       " does not fit 12 characters even as its dial characters: the door "
                       "never dials it");
      return;
  }
}

void CheckDoorSys(Findings& findings) {
  const std::string name = bbsfiles::DoorSysFile::kName;
  off_t size = 0;
  if (!LookAt(findings, name, &size)) return;
  bbsfiles::DoorSysCaller caller;
  bbsfiles::DoorSysProblem problem;
  const platform::IoStatus status = bbsfiles::DoorSysFile::Read(name, &caller, &problem);
  // Two separate failures are possible: the status covers reading the file, and problem.reason
  // covers what its lines hold. The caller is used only after both have been ruled out.
  if (!status.ok()) {
    findings.Problem(name + " cannot be read (" + status.Reason() + ")");
    return;
  }
  if (!problem.reason.empty()) {
    findings.Problem(problem.Text() + ": the door would abort with DOOR.SYS");
    return;
  }
  const bbsfiles::UserRecord user = caller.exitInfo.user();
  findings.Note(
      name + ": caller " + QuotedText(user.name().Text()) + ", " +
      (caller.localLogon ? std::string("a local logon") : "speed " + std::to_string(caller.rate)) +
      ", user record " + std::to_string(caller.exitInfo.userRecordNumber()) +
      (caller.hasUserNumber ? "" : " (no line 26)"));
  // The stored name is already cut, so the full length has to come from nameLength: 40 letters are
  // reported as 40 while the caller line shows 35. The 35 in the text is a literal and must change
  // together with kNameRoom.
  if (caller.nameLength > bbsfiles::UserRecord::kNameRoom)
    findings.Note("DOOR.SYS line 10: the name of " + std::to_string(caller.nameLength) +
                  " characters is cut to its first 35");
  // Both phones are reported before the password test, whose early return would otherwise hide
  // them.
  for (size_t i = 0; i < 2; ++i) NotePhone(findings, caller, i);
  if (caller.PasswordTooLong()) {
    findings.Problem(
        "DOOR.SYS line 14: the password is longer than 15 characters, which no "
        "caller can type: the door would abort with PASSWORD TOO LONG");
    return;
  }
  WarnOnEmptyPassword(findings, name, caller.exitInfo, false);
}

// The separator goes in front of each name except the first, which gives "EXITINFO.BBS, DOOR.SYS".
std::string AcceptedNames() {
  std::string names;
  for (const char* name : verifier::DropFileNames())
    names += (names.empty() ? "" : ", ") + std::string(name);
  return names;
}

}  // namespace

std::vector<DropFileFinding> CheckDropFile(const verifier::VerifierSettings& settings) {
  Findings findings;
  const std::string key = verifier::SettingName(&verifier::VerifierSettings::DROPFILE);
  // An empty DROPFILE leads to exitinfo.bbs, and the note then says that the setting was not
  // given. An unknown value yields a single problem, and no file is looked at.
  switch (verifier::DropFileFor(settings)) {
    case DropFile::kExitInfo:
      findings.Note("the door reads the caller from exitinfo.bbs" +
                    (settings.DROPFILE.empty() ? " (" + key + " not given)" : std::string()));
      CheckExitInfo(findings);
      break;
    case DropFile::kDoorSys:
      findings.Note("the door reads the caller from DOOR.SYS (" + key + " DOOR.SYS)");
      CheckDoorSys(findings);
      break;
    case DropFile::kUnknown:
      findings.Problem(key + " " + QuotedText(settings.DROPFILE) + " is none of " +
                       AcceptedNames() +
                       " (in any letter case): the door would abort with DROPFILE");
      break;
  }
  return findings.found;
}

}  // namespace door
