/*
 * Tells whether the files named in the settings would serve the door, and adds the answers to a
 * CheckReport under one heading. CheckFiles runs the drop file check first, then the goodbye
 * files, the log and the callback directory, and finally compares the last two with each other.
 * The helpers pass failures along as text, with an empty string for success, and the callers
 * decide how serious each one is. Writability is judged from file types and permissions, so no
 * file is created or changed.
 */
#include "door/check/check_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "door/check/check_drop_file.h"
#include "platform/dos_file.h"
#include "platform/text_reader.h"
#include "platform/visible_text.h"
#include "verifier/callback_directory_record.h"

namespace door {

using platform::QuotedText;

namespace {

using verifier::CallbackDirectoryRecord;
using verifier::SettingName;
using verifier::VerifierSettings;
using S = VerifierSettings;

// Copies the text at once, because a later strerror call may overwrite the buffer it points to.
std::string SystemError(int err) {
  return std::strerror(err);
}

// Whether the door can open the file for reading (the goodbye files).
// `needed_when` tells when the door shows it; a file that is not needed
// gives notes only, with `why_not_needed`.
void CheckReadable(CheckReport& report, const VerifierSettings& settings, std::string S::*field,
                   bool needed, const std::string& needed_when, const std::string& why_not_needed) {
  // The member pointer supplies both the key for the messages and the value, so the two cannot get
  // out of step.
  const std::string key = SettingName(field);
  const std::string& name = settings.*field;
  const std::string label = key + " " + QuotedText(name);
  if (name.empty()) {
    if (needed) {
      report.Problem(key + " is not set: the door would abort " + needed_when);
    } else {
      report.Note(key + " is not set; " + why_not_needed);
    }
    return;
  }
  const std::string path = platform::ResolveDosName(name);
  struct stat st;
  std::string failure;
  // stat comes first for the size in the note and for the system's own error text; only a name
  // that passes it is opened.
  if (stat(path.c_str(), &st) != 0) {
    failure = SystemError(errno);
  } else {
    // Read as the door reads it: a FIFO, a directory, a file beyond the
    // bound of a text file are refused; a character device (/dev/null) is
    // read.
    platform::TextReader file;
    const platform::IoStatus status = file.Open(name);
    if (!status.ok()) failure = status.Reason();
  }
  // An empty failure means that both stat and Open succeeded, so a failed Open has to give a
  // reason that is not empty.
  if (failure.empty()) {
    report.Note(label + ": opens (" + QuotedText(path) + ", " + std::to_string(st.st_size) +
                " bytes)");
  } else if (needed) {
    report.Problem(label + " cannot be opened (" + failure + "): the door would abort " +
                   needed_when);
  } else {
    report.Note(label + " cannot be opened (" + failure + "); " + why_not_needed);
  }
}

// Whether the door could write the file, found without creating or
// changing anything. Empty when it can; `state` tells what is there.
std::string WriteFailure(const std::string& name, bool read_too, std::string* state) {
  const std::string path = platform::ResolveDosName(name);
  struct stat st;
  if (stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return "it is a directory";
    if (!S_ISREG(st.st_mode) && !S_ISCHR(st.st_mode)) return "it is not a regular file";
    const int mode = W_OK | (read_too ? R_OK : 0);
    // AT_EACCESS tests with the effective user and group, which are the ones that count when a
    // file is opened; by default the real ones would be used. The directory file needs both
    // reading and writing, the log only writing.
    if (faccessat(AT_FDCWD, path.c_str(), mode, AT_EACCESS) != 0)
      return std::string("it exists but cannot be ") + (read_too ? "read and written" : "written") +
             ": " + SystemError(errno);
    *state = "exists (" + QuotedText(path) + ", " + std::to_string(st.st_size) +
             " bytes) and can be written";
    return "";
  }
  // errno still comes from the stat above. ENOENT may mean that the file is missing or that its
  // directory is, and the stat of the directory below tells the two apart.
  if (errno != ENOENT) return SystemError(errno);
  const std::string dir = DirectoryOf(path);
  struct stat dir_st;
  if (stat(dir.c_str(), &dir_st) != 0)
    return "it does not exist, and its directory " + QuotedText(dir) +
           " cannot be used: " + SystemError(errno);
  if (!S_ISDIR(dir_st.st_mode)) return QuotedText(dir) + " is not a directory";
  // Creating a file takes both write and search permission on its directory; write permission
  // alone is not enough.
  if (faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
    return "it does not exist and cannot be created in " + QuotedText(dir) + ": " +
           SystemError(errno);
  *state = "does not exist yet; the door will create it in " + QuotedText(dir);
  return "";
}

void CheckLog(CheckReport& report, const VerifierSettings& settings) {
  const std::string key = SettingName(&S::LOGPATH);
  if (settings.LOGPATH.empty()) {
    report.Problem(key + " is not set: the door's log lines would go to standard error only");
    return;
  }
  std::string state;
  // Only writing is asked for, so a log that the door may write but not read passes.
  const std::string failure = WriteFailure(settings.LOGPATH, false, &state);
  if (failure.empty()) {
    report.Note(key + " " + QuotedText(settings.LOGPATH) + ": " + state);
  } else {
    report.Problem(key + " " + QuotedText(settings.LOGPATH) + " cannot be written (" + failure +
                   "): the door's log lines would go to standard error only");
  }
}

void CheckDirectory(CheckReport& report, const VerifierSettings& settings) {
  const std::string key = SettingName(&S::USERDIR);
  if (settings.USERDIR.empty()) {
    report.Problem(key + " is not set: the door cannot check or register a number and aborts");
    return;
  }
  const std::string label = key + " " + QuotedText(settings.USERDIR);
  std::string state;
  const std::string failure = WriteFailure(settings.USERDIR, true, &state);
  if (!failure.empty()) {
    report.Problem(label + " cannot be used (" + failure + "): the door would abort");
    return;
  }
  report.Note(label + ": " + state);
  struct stat st;
  // WriteFailure returns only text, so the size needs a stat of its own. A file that does not
  // exist yet ends here, after the note that the door will create it.
  if (stat(platform::ResolveDosName(settings.USERDIR).c_str(), &st) != 0) return;
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  // With records of 58 bytes, a file of 121 bytes gives 2 records and a tail of 5. The tail is
  // only a warning, so it does not raise the problem count.
  const uint64_t records = size / CallbackDirectoryRecord::kSize;
  const uint64_t tail = size % CallbackDirectoryRecord::kSize;
  report.Note(label + " holds " + std::to_string(records) + " record(s)");
  if (tail != 0)
    report.Warning(label + " ends in " + std::to_string(tail) +
                   " byte(s) that are not a whole record (see ringhold-dir)");
}

// Whether two DOS names name one file; names of files not there yet are
// compared as paths.
bool SameFileNamed(const std::string& a, const std::string& b) {
  // Files that both exist are compared by their stat data, which does not depend on how the names
  // are spelled. If either one is missing there is nothing to compare but the resolved paths.
  struct stat sa, sb;
  const std::string pa = platform::ResolveDosName(a), pb = platform::ResolveDosName(b);
  if (stat(pa.c_str(), &sa) == 0 && stat(pb.c_str(), &sb) == 0) return platform::SameFile(sa, sb);
  return pa == pb;
}
}  // namespace

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  // Without this case "/callback.dat" would give an empty string instead of the root. A trailing
  // slash counts as the last separator, so "a/" gives "a".
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

void CheckFiles(CheckReport& report, const VerifierSettings& settings) {
  report.Heading("Files:");
  for (const DropFileFinding& found : CheckDropFile(settings)) report.Add(found);
  // This file and the next are always needed, so their last argument is never shown and stays
  // empty.
  CheckReadable(report, settings, &S::VALIDGOODBYE, true,
                "after a right password, and the caller would not be registered", "");
  CheckReadable(report, settings, &S::INVALIDGOODBYE, true, "after three wrong passwords", "");
  // Both halves are required: with NOLDCALL but no area codes, a missing LDGOODBYE file stays a
  // note.
  const bool refuses = settings.LONGDISTANCE == "NOLDCALL" && settings.areaCodeCount > 0;
  CheckReadable(
      report, settings, &S::LDGOODBYE, refuses, "when it refuses a long-distance number",
      "it is shown only when " + SettingName(&S::LONGDISTANCE) + " NOLDCALL refuses a number");
  CheckLog(report, settings);
  CheckDirectory(report, settings);
  // Two unset names would otherwise compare equal and add a false problem to the two "not set"
  // ones already reported.
  if (!settings.LOGPATH.empty() && !settings.USERDIR.empty() &&
      SameFileNamed(settings.LOGPATH, settings.USERDIR))
    report.Problem(SettingName(&S::LOGPATH) + " and " + SettingName(&S::USERDIR) +
                   " name the same file: log lines would spoil the directory");
}

}  // namespace door
