/*
 * Checks a node directory before the door is run in it and writes a report whose problem count
 * gives the exit status. CheckConfig reads rv.cfg once: the settings reader fills the settings
 * and, through an observer, a list of what each line held, and the sections of the report compare
 * the two. Findings go to the output as they are made and are counted by weight, so the sections
 * have to run before the closing verdict. Files are judged by stat, by access tests and by opening
 * them for reading. The device is reached through a DeviceProbe passed in by the caller; the real
 * one, also here, inspects locks and opens the port.
 */
#include "tools/check_config.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/dos_file.h"
#include "platform/real_clock.h"
#include "platform/text_reader.h"
#include "ports/device_open.h"
#include "ports/port_line_factory.h"
#include "ports/rfc2217_line.h"
#include "ports/serial_line.h"
#include "ports/uucp_lock.h"
#include "tools/check_drop_file.h"
#include "tools/visible_text.h"
#include "verifier/callback_directory_record.h"
#include "verifier/port_options.h"

namespace tools {

namespace {

using verifier::CallbackDirectoryRecord;
using verifier::FindSettingKey;
using verifier::SettingKey;
using verifier::SettingKeys;
using verifier::SettingKind;
using verifier::SettingName;
using verifier::SettingsLine;
using verifier::SettingsLineObserver;
using verifier::VerifierSettings;

// Findings about single lines; a file of garbage stops being listed here.
constexpr int kMaxLineFindings = 100;

// Copies the text at once, because strerror may reuse its buffer on the next call. CheckConfig
// compares a probe's failure with strerror(EACCES), so wording added here would stop that match.
std::string SystemError(int err) {
  return std::strerror(err);
}

// Serves two lists: the settings as given, where value is the raw text from the file, and the line
// findings, where value holds the message.
struct Occurrence {
  int line;
  std::string value;
};

// Collects what the reader met, line by line.
class LineReport : public SettingsLineObserver {
 public:
  // Called by the reader for each line, with the reader's own verdict on it. Lines that name a key
  // go into `given`, whether or not the value was kept; lines that hold no setting become findings
  // or, when empty, just a count.
  void OnLine(int number, const std::string& line, SettingsLine kind, const std::string& keyword,
              const std::string& value) override {
    switch (kind) {
      case SettingsLine::kComment:
        return;
      case SettingsLine::kNoBlank:
        if (line.empty()) {
          ++empty_lines;
        } else {
          Add(number, "no blank on the line, so it holds no setting: " + QuotedText(line, 60));
        }
        return;
      case SettingsLine::kUnknownKey:
        if (keyword.empty()) {
          Add(number, "the line begins with a blank, so it names no key: " + QuotedText(line, 60));
        } else {
          Add(number, QuotedText(keyword, 40) + " is no key name; the line is ignored");
        }
        return;
      case SettingsLine::kAreaCodeListFull:
        Add(number, "more than four " + keyword + " lines; the list holds four, so " +
                        QuotedText(value, 40) + " is left out");
        // The value left out is recorded all the same, so the line numbers shown beside the key
        // cover it. With five such lines the settings table shows four values but lists five line
        // numbers.
        given[keyword].push_back({number, value});
        return;
      case SettingsLine::kStored:
        given[keyword].push_back({number, value});
        return;
    }
  }

  // Keeps the first 100 findings and counts the others. A file with 130 bad lines ends with 100
  // entries in `findings` and 30 in findings_not_shown, and ShowLineFindings puts the two together
  // again.
  void Add(int line, const std::string& text) {
    if (findings.size() < kMaxLineFindings) {
      findings.push_back({line, text});
    } else {
      ++findings_not_shown;
    }
  }

  // Keyed by key name, with the occurrences in the order the reader reported them, so back() is
  // the last one given. An entry is made only together with its first occurrence, so a key that is
  // found has a list that is not empty, and callers use back() without a test.
  std::map<std::string, std::vector<Occurrence>> given;
  std::vector<Occurrence> findings;  // line and text
  int findings_not_shown = 0;
  int empty_lines = 0;
};

using S = VerifierSettings;

// Gives the shortest digits that read back as the same float, whatever the locale: 20 gives "20"
// and 0.5 gives "0.5". The longest such text of a float is far below 32 characters, so the buffer
// suffices. ShowSettings compares this text with the written one, so "20.0" in the file is shown
// as 20 with the written form beside it.
std::string RealText(float value) {
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

// Text longer than the width is kept whole; the column then shifts instead of losing part of a
// value.
std::string Padded(std::string text, size_t width) {
  if (text.size() < width) text.resize(width, ' ');
  return text;
}

std::string LineList(const std::vector<Occurrence>& occurrences) {
  std::string text = occurrences.size() == 1 ? "line " : "lines ";
  for (size_t i = 0; i < occurrences.size(); ++i) {
    if (i > 0) text += ", ";
    text += std::to_string(occurrences[i].line);
  }
  return text;
}

// One digit anywhere is enough, so "x5" passes. CheckValues warns just about numeric settings
// whose text has no digit at all.
bool HasDigit(const std::string& text) {
  for (char c : text)
    if (c >= '0' && c <= '9') return true;
  return false;
}

// The report: findings by weight, counted for the verdict.
class Report {
 public:
  // Keeps a reference to the stream, which therefore has to outlive the report.
  explicit Report(std::ostream& out) : out_(out) {}

  void Problem(const std::string& text) {
    out_ << "  problem: " << text << "\n";
    ++problems;
  }
  void Warning(const std::string& text) {
    out_ << "  warning: " << text << "\n";
    ++warnings;
  }
  void Note(const std::string& text) { out_ << "  " << text << "\n"; }
  // Gives findings of the drop file check the same prefixes and counters as those made here, so a
  // problem found there also turns the verdict.
  void Add(const DropFileFinding& found) {
    using Kind = DropFileFinding::Kind;
    if (found.kind == Kind::kProblem) Problem(found.text);
    if (found.kind == Kind::kWarning) Warning(found.text);
    if (found.kind == Kind::kNote) Note(found.text);
  }
  void Heading(const std::string& text) { out_ << "\n" << text << "\n"; }

  // Open to the sections that work with the totals: ShowLineFindings adds the findings it did not
  // list, and CheckValues compares the counts before and after its own checks.
  int problems = 0;
  int warnings = 0;

 private:
  std::ostream& out_;
};

// Prints a row for every key in the table, given or not: the value in force, then the lines it
// came from. The written form is added where it differs from the value in force, so a sysop sees
// what the reader made of it.
void ShowSettings(std::ostream& out, const VerifierSettings& settings, const LineReport& lines) {
  out << "\nSettings as the door reads them:\n";
  for (const SettingKey& row : SettingKeys()) {
    const auto found = lines.given.find(row.name);
    // A named empty list makes both arms of the choice below lvalues of one type. `given` then
    // refers to a list that lives long enough, and the occurrences are not copied.
    const std::vector<Occurrence> none;
    const std::vector<Occurrence>& given = found == lines.given.end() ? none : found->second;
    std::string value;
    std::string written;
    // The kind decides which member pointer of the row is followed; a new kind needs its own case
    // here, or its row would show an empty value.
    switch (row.kind) {
      case SettingKind::kText:
      case SettingKind::kUpperText:
        value = QuotedText(settings.*row.text);
        if (!given.empty() && given.back().value != settings.*row.text)
          written = QuotedText(given.back().value);
        break;
      case SettingKind::kInteger:
        value = std::to_string(settings.*row.integer);
        // The comparison is between texts, not numbers: "05" read as 5 is shown as 5, written
        // "05". The last occurrence is used because that is the one that counts.
        if (!given.empty() && given.back().value != value) written = QuotedText(given.back().value);
        break;
      case SettingKind::kReal:
        value = RealText(settings.*row.real);
        if (!given.empty() && given.back().value != value) written = QuotedText(given.back().value);
        break;
      case SettingKind::kUnsigned:
        value = std::to_string(settings.*row.whole);
        if (!given.empty() && given.back().value != value) written = QuotedText(given.back().value);
        break;
      case SettingKind::kList:
        // The loop goes by the count of codes stored, not by the size of the list, so unused
        // places are not shown as empty codes.
        for (int i = 0; i < settings.areaCodeCount; ++i) {
          if (i > 0) value += " ";
          value += QuotedText((settings.*row.list)[static_cast<size_t>(i)]);
        }
        if (value.empty()) value = "(no entries)";
        break;
    }
    std::string origin = given.empty() ? "not given: start value" : LineList(given);
    if (!written.empty()) origin += ", written " + written;
    out << "  " << Padded(row.name, 16) << Padded(value, 22) << " " << origin << "\n";
  }
}

// Reports the kept findings first, then the keys given more than once, which come in the order of
// the map, by name and not by line. `any` tracks whether something was said, so that a section
// without findings still gets a line.
void ShowLineFindings(Report& report, const LineReport& lines) {
  report.Heading("Lines of rv.cfg:");
  bool any = false;
  for (const Occurrence& finding : lines.findings) {
    report.Warning("line " + std::to_string(finding.line) + ": " + finding.value);
    any = true;
  }
  if (lines.findings_not_shown > 0) {
    report.Warning(std::to_string(lines.findings_not_shown) +
                   " more lines like these are not listed");
    // The warning just made has counted one; this adds the rest, so the total is the true number
    // of bad lines. With 130 of them the count is 100 listed, 1 for the summary and 29 here.
    report.warnings += lines.findings_not_shown - 1;
  }
  for (const auto& [key, given] : lines.given) {
    const SettingKey* row = FindSettingKey(key);
    // A list key may be repeated, since each line adds an entry. A name without a row in the table
    // is treated like a key with a single value.
    if (given.size() < 2 || (row != nullptr && row->kind == SettingKind::kList)) continue;
    report.Warning(key + " is given on " + LineList(given) + "; only the last one counts");
    any = true;
  }
  if (lines.empty_lines > 0) {
    report.Note(std::to_string(lines.empty_lines) + " empty line(s), ignored");
    any = true;
  }
  if (!any) report.Note("every line is a comment or a setting the door uses");
}

// What a command line does to the modem's profile, read as a Hayes modem
// reads it (blanks ignored): whether it loads a profile (&F the factory's,
// Z the stored one) and which of S2=128, &C1 and &D2 hold after its last
// load.
struct ProfileEffect {
  // The flags speak of the state after the whole line, so a later command can clear what an
  // earlier one set.
  std::string load;  // "&F" or "Z" when the line loads a profile
  bool s2 = false, c1 = false, d2 = false;
};

// Splits the line into commands, each a letter, with its prefix if it has one, and the digits
// after it. "atz &c1 s2=128" becomes "ATZ&C1S2=128" and is read as Z, &C1 and S2=128: load is "Z",
// c1 and s2 are true, d2 stays false.
ProfileEffect ProfileEffectOf(const std::string& line) {
  std::string text;
  for (char c : line)
    if (c != ' ') text.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
  ProfileEffect effect;
  // The leading AT is skipped so that its letters are not read as commands; a line without it is
  // read from its first character.
  size_t i = text.rfind("AT", 0) == 0 ? 2 : 0;
  while (i < text.size()) {
    const size_t start = i;
    const bool prefixed = text[i] == '&' || text[i] == '\\' || text[i] == '%';
    // The name takes at least one character, so every pass moves `i` forward and the loop ends
    // whatever the line holds. A prefix that is the last character gives a name of that character
    // alone.
    const std::string name = text.substr(i, prefixed ? 2 : 1);
    i += name.size();
    if (name == "S")  // the register's number
      while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    // The value belongs to the command before it. If it were left in the text, the digits of
    // "S2=128" would be read as commands of their own and the comparison with the whole command
    // below would fail.
    if (i < text.size() && text[i] == '=') ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    const std::string command = text.substr(start, i - start);
    if (name == "&F" || name == "Z") {
      // A load replaces the running settings, so all that was set before it is dropped. "AT&C1&F"
      // ends with c1 false, "AT&F&C1" with c1 true.
      effect = ProfileEffect{};
      effect.load = name;
    } else if (name == "S") {
      // The "=" in the prefix keeps S25=5 from being taken for S2. The last value wins: S2=43
      // after S2=128 clears the flag again.
      if (command.rfind("S2=", 0) == 0) effect.s2 = command == "S2=128";
    } else if (name == "&C") {
      effect.c1 = command == "&C1";
    } else if (name == "&D") {
      effect.d2 = command == "&D2";
    }
  }
  return effect;
}

// MODEMRESET's ATZ and a MODEMINIT that holds &F or Z load a profile just
// before the callback: unless MODEMINIT sets S2=128 &C1 &D2 after that,
// the modem runs the call with whatever the loaded profile has.
void CheckModemProfile(Report& report, const VerifierSettings& settings) {
  // A load in MODEMINIT itself is named before one by MODEMRESET, for it is the last to take
  // effect. MODEMRESET is compared with exactly "ATZ", as in the note of CheckValues that nothing
  // else sends a reset.
  const ProfileEffect init = ProfileEffectOf(settings.MODEMINIT);
  std::string loader;
  if (!init.load.empty()) {
    loader = SettingName(&S::MODEMINIT) + " " + QuotedText(settings.MODEMINIT) + " loads " +
             (init.load == "&F" ? "the factory profile (&F)" : "the stored profile (Z)");
  } else if (settings.MODEMRESET == "ATZ") {
    loader = SettingName(&S::MODEMRESET) + " ATZ loads the stored profile";
  } else {
    return;
  }
  // Collects the commands still to be set, parted by blanks: MODEMINIT "ATZ&C1" leaves "S2=128
  // &D2". When all three are set after the load there is nothing to warn of.
  std::string missing;
  for (const auto& [set, name] :
       {std::pair{init.s2, "S2=128"}, std::pair{init.c1, "&C1"}, std::pair{init.d2, "&D2"}})
    if (!set) missing += std::string(missing.empty() ? "" : " ") + name;
  if (missing.empty()) return;
  const bool factory = init.load == "&F";
  // When MODEMRESET does the loading, the sentence needs MODEMINIT as the subject of its second
  // half, because that is where the missing commands belong. When MODEMINIT loads, it is already
  // the subject.
  report.Warning(loader + " and " + (init.load.empty() ? SettingName(&S::MODEMINIT) + " " : "") +
                 "does not set " + missing + " after it: " +
                 (factory ? "the factory's settings"
                          : "unless they are stored in the profile (&W), the modem's settings") +
                 " may keep the +++ escape, a carrier line that is always up or a DTR that "
                 "does not hang up (see rv.cfg(5), THE MODEM'S PROFILE)");
}

void CheckValues(Report& report, const VerifierSettings& settings, const LineReport& lines) {
  report.Heading("Values:");
  // The counts at the start of the section. The closing note appears when neither has grown, so
  // findings of earlier sections do not suppress it, nor do plain notes made here.
  const int problems = report.problems;
  const int warnings = report.warnings;
  for (const SettingKey& row : SettingKeys()) {
    const auto found = lines.given.find(row.name);
    if (found == lines.given.end()) continue;
    // Uses the text as written, because the stored number no longer shows whether 0 was meant or
    // came from a text without digits.
    const std::string& raw = found->second.back().value;
    if ((row.kind == SettingKind::kInteger || row.kind == SettingKind::kReal ||
         row.kind == SettingKind::kUnsigned) &&
        !HasDigit(raw))
      report.Warning(std::string(row.name) + " " + QuotedText(raw) +
                     " holds no number, so its value is 0");
  }
  for (int i = 0; i < settings.areaCodeCount; ++i) {
    const std::string& code = settings.AREACODE[static_cast<size_t>(i)];
    if (code.size() != 3)
      report.Warning(SettingName(&S::AREACODE) + " " + QuotedText(code) +
                     " is not three characters long, so no number ever matches it");
  }
  for (std::string S::*field : {&S::LOGPATH, &S::USERDIR, &S::VALIDGOODBYE, &S::INVALIDGOODBYE,
                                &S::LDGOODBYE, &S::DEVICE}) {
    const std::string key = SettingName(field);
    const auto found = lines.given.find(key);
    if (found == lines.given.end()) continue;
    const std::string& name = found->second.back().value;
    // The test for an empty name comes first, as front() and back() may not be called on an empty
    // string.
    if (!name.empty() && (name.front() == ' ' || name.back() == ' '))
      report.Warning(key + " " + QuotedText(name) +
                     " begins or ends with a blank, which is part of the " +
                     (field == &S::DEVICE ? "device name" : "file name"));
  }
  if (settings.USERTIMEOUT <= 0)
    report.Problem(SettingName(&S::USERTIMEOUT) + " is " + RealText(settings.USERTIMEOUT) +
                   ": every answer would time out at once and every run end with 8");
  if (settings.MAXATTEMPTS <= 0)
    report.Problem(SettingName(&S::MAXATTEMPTS) + " is " + std::to_string(settings.MAXATTEMPTS) +
                   ": the door would never dial, and every run would end with NO CONNECT (2)");
  if (settings.MODEMTIMEOUT <= 0)
    report.Warning(SettingName(&S::MODEMTIMEOUT) + " is " + RealText(settings.MODEMTIMEOUT) +
                   ": each dial attempt gives up almost at once");
  // Zero is accepted here, unlike for the timeouts and the number of attempts above.
  if (settings.WAITTIME < 0)
    report.Warning(SettingName(&S::WAITTIME) + " is " + std::to_string(settings.WAITTIME) +
                   ", below 0");
  if (!settings.LONGDISTANCE.empty() && settings.LONGDISTANCE != "NOLDCALL")
    report.Note(SettingName(&S::LONGDISTANCE) + " " + QuotedText(settings.LONGDISTANCE) +
                " allows long-distance callbacks; only NOLDCALL refuses them");
  if (settings.LONGDISTANCE == "NOLDCALL" && settings.areaCodeCount == 0)
    report.Note(SettingName(&S::LONGDISTANCE) + " is NOLDCALL but no " + SettingName(&S::AREACODE) +
                " is given: every number counts as local");
  if (!settings.MODEMRESET.empty() && settings.MODEMRESET != "ATZ")
    report.Note(SettingName(&S::MODEMRESET) + " " + QuotedText(settings.MODEMRESET) +
                " sends no reset; only ATZ does");
  // Runs before the closing test of this section, so that a warning about the profile also holds
  // back the note that all is well.
  CheckModemProfile(report, settings);
  if (!settings.HITANYKEY.empty() && settings.HITANYKEY != "YES" && settings.HITANYKEY != "NO")
    report.Note(SettingName(&S::HITANYKEY) + " " + QuotedText(settings.HITANYKEY) +
                " has no effect; only YES does");
  if (report.problems == problems && report.warnings == warnings)
    report.Note("no value that keeps the door from its job");
}

// The directory part of a path, "." for a bare name.
std::string DirectoryOf(const std::string& path) {
  // "/var/log/rv.log" gives "/var/log" and "rv.log" gives ".". A file directly under the root
  // needs its own case, since cutting at the slash would leave an empty name where "/" is meant.
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Whether the door can open the file for reading (the goodbye files).
// `needed_when` tells when the door shows it; a file that is not needed
// gives notes only, with `why_not_needed`.
void CheckReadable(Report& report, const VerifierSettings& settings, std::string S::*field,
                   bool needed, const std::string& needed_when, const std::string& why_not_needed) {
  // `needed` sets the weight: the same failure is a problem when the door depends on the file and
  // a note when it does not. Callers that pass true may leave why_not_needed empty, as it is not
  // used then.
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
  // An empty failure means that stat has succeeded too, so st holds the size printed here.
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
  // An existing file is tested itself; for one not there yet, the directory it would be made in is
  // tested. `state` is set only when the result is empty, so callers may use it only then.
  const std::string path = platform::ResolveDosName(name);
  struct stat st;
  if (stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return "it is a directory";
    // A character device such as /dev/null passes beside regular files; a FIFO, a socket or a
    // block device is refused.
    if (!S_ISREG(st.st_mode) && !S_ISCHR(st.st_mode)) return "it is not a regular file";
    const int mode = W_OK | (read_too ? R_OK : 0);
    // AT_EACCESS asks with the effective user and group, the ones that count when a file is
    // opened; without it the call would go by the real ones, which differ in a set-user-ID or
    // set-group-ID program.
    if (faccessat(AT_FDCWD, path.c_str(), mode, AT_EACCESS) != 0)
      return std::string("it exists but cannot be ") + (read_too ? "read and written" : "written") +
             ": " + SystemError(errno);
    *state = "exists (" + QuotedText(path) + ", " + std::to_string(st.st_size) +
             " bytes) and can be written";
    return "";
  }
  // Only "no such file" leaves room for creating it. Other errors, such as a directory that may
  // not be searched, are reported as they are.
  if (errno != ENOENT) return SystemError(errno);
  const std::string dir = DirectoryOf(path);
  struct stat dir_st;
  if (stat(dir.c_str(), &dir_st) != 0)
    return "it does not exist, and its directory " + QuotedText(dir) +
           " cannot be used: " + SystemError(errno);
  if (!S_ISDIR(dir_st.st_mode)) return QuotedText(dir) + " is not a directory";
  // Making a new entry takes both write and search permission on the directory, so both are asked
  // for.
  if (faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
    return "it does not exist and cannot be created in " + QuotedText(dir) + ": " +
           SystemError(errno);
  *state = "does not exist yet; the door will create it in " + QuotedText(dir);
  return "";
}

void CheckLog(Report& report, const VerifierSettings& settings) {
  const std::string key = SettingName(&S::LOGPATH);
  if (settings.LOGPATH.empty()) {
    report.Problem(key + " is not set: the door's log lines would go to standard error only");
    return;
  }
  std::string state;
  // Asks for write permission alone; a log that this user cannot read is still accepted.
  // CheckDirectory asks for both.
  const std::string failure = WriteFailure(settings.LOGPATH, false, &state);
  if (failure.empty()) {
    report.Note(key + " " + QuotedText(settings.LOGPATH) + ": " + state);
  } else {
    report.Problem(key + " " + QuotedText(settings.LOGPATH) + " cannot be written (" + failure +
                   "): the door's log lines would go to standard error only");
  }
}

void CheckDirectory(Report& report, const VerifierSettings& settings) {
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
  // WriteFailure also accepts a file that does not exist yet. There are no records to count then,
  // and that is no fault.
  if (stat(platform::ResolveDosName(settings.USERDIR).c_str(), &st) != 0) return;
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  // Whole records and what is left over: a file of three records and 5 more bytes gives 3 and a
  // tail of 5, and the tail gives a warning.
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
  struct stat sa, sb;
  const std::string pa = platform::ResolveDosName(a), pb = platform::ResolveDosName(b);
  // Files that both exist are compared by what stat found, so two different names can still prove
  // to be one file. If either is missing, only equal resolved paths count as the same.
  if (stat(pa.c_str(), &sa) == 0 && stat(pb.c_str(), &sb) == 0) return platform::SameFile(sa, sb);
  return pa == pb;
}

// Changes ASCII letters alone, so the result does not depend on the locale.
std::string LowerCase(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

constexpr char kDeviceForms[] =
    "name a device path such as /dev/ttyS0 (the first serial port) or rfc2217://HOST:PORT";

// Device names that a sysop may mean as something else: a DOS port name, an
// address with its "://" mistyped. Such a name is taken as a path, which
// does not open.
void CheckDeviceName(Report& report, const std::string& device) {
  const std::string lower = LowerCase(device);
  const std::string label = SettingName(&S::DEVICE) + " " + QuotedText(device);
  std::string port = lower;
  // DOS also writes port names with a colon, so "COM1:" is tested as "com1".
  if (!port.empty() && port.back() == ':') port.pop_back();
  // Digits have to follow "com" up to the end: "com1" and "com12" match, while "com" alone and
  // "common" do not.
  const bool dos_port = (port.rfind("com", 0) == 0 && port.size() > 3 &&
                         port.find_first_not_of("0123456789", 3) == std::string::npos) ||
                        port == "aux";
  if (dos_port) {
    report.Warning(label + " is a DOS port name, not a device of this system; " + kDeviceForms);
    return;
  }
  if (lower.find("://") != std::string::npos) return;
  // "rfc2217:/host", "rfc2217//host", "rfc2217:host": the scheme is there
  // but its "://" is not.
  const size_t letters = lower.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789+.-");
  // The second form catches other schemes with a single slash: in "telnet:/host" the first
  // character outside the set is the colon at 6, followed by "/". In "/dev/ttyS0" it is the slash
  // at 0, so an ordinary path gets no warning. The test for npos has to come before the index is
  // used.
  const bool scheme_typo =
      lower.rfind("rfc2217", 0) == 0 ||
      (letters != std::string::npos && letters > 0 && lower[0] >= 'a' && lower[0] <= 'z' &&
       lower[letters] == ':' && lower.compare(letters, 2, ":/") == 0);
  if (scheme_typo)
    report.Warning(label + " looks like a mistyped network address (\"://\" is missing); " +
                   kDeviceForms);
}

// The names of a file's owner and group, their numbers when they have none.
std::string UserName(uid_t uid) {
  std::vector<char> buffer(16384);
  struct passwd entry, *found = nullptr;
  // A user without an entry gives 0 with a null `found`, so both are tested. The name points into
  // `buffer` and is copied into the returned string before the buffer goes.
  if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr)
    return found->pw_name;
  return std::to_string(uid);
}

std::string GroupName(gid_t gid) {
  std::vector<char> buffer(16384);
  struct group entry, *found = nullptr;
  // An entry that does not fit the buffer, such as a group with very many members, makes the call
  // fail, and the number is shown instead.
  if (getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr)
    return found->gr_name;
  return std::to_string(gid);
}

// A device whose open was refused: who may open it, by its owner, group
// and mode, and what lets the user the BBS runs as open it. Nobody should
// join the group root, so a device of that group (or one its group may
// not use) is to be given a group of its own, as Debian gives its serial
// ports the group dialout.
void AdviseOnDeniedDevice(Report& report, const std::string& device) {
  struct stat st;
  // The advice rests on owner and mode; when they cannot be read, nothing is added to the problem
  // already reported.
  if (stat(device.c_str(), &st) != 0) return;
  constexpr mode_t kGroupRw = S_IRGRP | S_IWGRP, kOtherRw = S_IROTH | S_IWOTH;
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
  const std::string group = GroupName(st.st_gid);
  std::string text = QuotedText(device) + " belongs to " + UserName(st.st_uid) + ":" + group +
                     " with mode " + mode;
  // Both bits must be set, since a port is used in both directions: mode 0664 does not count as
  // open to every user. For root:dialout, 0660 leads to the advice to join the group and 0600 to
  // the last branch, which says "its owner"; root:root with 0660 also goes there, as "root and its
  // group".
  if ((st.st_mode & kOtherRw) == kOtherRw) {
    text +=
        ": every user may open it, so something else refuses it (a file system mounted nodev, "
        "a security module)";
  } else if ((st.st_mode & kGroupRw) == kGroupRw && st.st_gid != 0) {
    text += ": add the user the BBS runs as to the group " + QuotedText(group) + " (adduser USER " +
            group + ") and log that user in again";
  } else {
    text += ": only " +
            std::string((st.st_mode & kGroupRw) == kGroupRw ? "root and its group" : "its owner") +
            " may open it; give it a group for the BBS's user with read and write (as root: "
            "chgrp dialout " +
            device + " && chmod 660 " + device +
            ", which a udev rule keeps across boots), then add the user the BBS runs as to that "
            "group (adduser USER dialout) and log that user in again";
  }
  report.Warning(text);
}

// What the door does with the port's flow control, found as `found`: the
// one of FLOWCONTROL, or without a value it takes (not set, or none of
// the values) a serial device keeps RTS/CTS as it is and has XON/XOFF off
// (raw mode) and a network port is left as the server has it.
std::string FlowPlan(const std::string& found, const VerifierSettings& settings, bool serial) {
  std::string plan = "flow control " + found + "; ";
  ports::FlowControl flow;
  // `flow` is read below whether or not the value was valid, so this relies on ParseFlowControl
  // storing kKeep for a value it does not take. A valid result with kKeep means that nothing was
  // set.
  const bool valid = ports::ParseFlowControl(settings.FLOWCONTROL, &flow);
  if (flow != ports::FlowControl::kKeep)
    return plan + "the door sets " + ports::FlowControlName(flow) +
           " while it runs and puts it back at the end";
  // An invalid value has its warning above; it is not named twice.
  if (valid) plan += SettingName(&S::FLOWCONTROL) + " is not set, so ";
  return plan + "the door " +
         (serial ? "keeps RTS/CTS as it is and turns XON/XOFF off" : "leaves it so");
}

// The running program's path, empty when the system does not tell.
std::string RunningProgram() {
  char path[4096];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path);
  // readlink puts no zero at the end, so the length marks it. A result that fills the buffer may
  // have been cut and is treated as unknown.
  if (length <= 0 || static_cast<size_t>(length) >= sizeof path) return "";
  return std::string(path, static_cast<size_t>(length));
}

}  // namespace

// Works back from the program's own place: "/usr/bin/ringhold" gives
// "/usr/share/doc/ringhold/example-node". The result is empty for a bare name, for a program
// outside a bin directory, and when no rv.cfg is found there. The size test also keeps the
// subtraction of 4 from wrapping.
std::string InstalledExampleNode(const std::string& program) {
  const std::string bin = DirectoryOf(program);
  if (program.find('/') == std::string::npos || bin.size() < 4 ||
      bin.compare(bin.size() - 4, 4, "/bin") != 0)
    return "";
  const std::string node = bin.substr(0, bin.size() - 4) + "/share/doc/ringhold/example-node";
  struct stat st;
  if (stat((node + "/rv.cfg").c_str(), &st) != 0) return "";
  return node;
}

// Names the one directory that was found, ready to copy; otherwise it names both usual places
// without having looked at them.
std::string ExampleNodeHint(const std::string& program) {
  const std::string node = InstalledExampleNode(program);
  if (!node.empty())
    return "a node starts from the example node: cp -r " + node + " NODE-DIRECTORY";
  return "a node starts from the example node: /usr/share/doc/ringhold/example-node from the "
         "package, /usr/local/share/doc/ringhold/example-node after cmake --install";
}

// Uses the same function as RealDeviceProbe::Probe, so the name in the report agrees with the one
// that is opened.
std::string DoorDeviceName(const VerifierSettings& settings) {
  return ports::PortDeviceName(settings.DEVICE, settings.PORT);
}

namespace {

DeviceFindings ProbeNetworkPort(const ports::PortOptions& options, const std::string& device) {
  DeviceFindings findings;
  // Declared before the line that uses it, so it is destroyed after the line.
  platform::RealClock clock;
  ports::Rfc2217Line line(device, options.lockbaud, options.flow, clock, /*ask_flow=*/true);
  if (!line.Open()) {
    findings.failure = line.FailureReason();
    return findings;
  }
  const ports::FlowControl found = line.found_flow();
  findings.flow = found == ports::FlowControl::kKeep
                      ? "not reported by the server"
                      : ports::FlowControlName(found) + " at the server";
  // Notices are taken twice, because closing the line can add some of its own; without the second
  // round those would be lost. They become warnings in the report.
  for (const std::string& notice : line.TakeNotices()) findings.warnings.push_back(notice);
  line.Close();
  for (const std::string& notice : line.TakeNotices()) findings.warnings.push_back(notice);
  return findings;
}

DeviceFindings ProbeSerialDevice(const ports::PortOptions& options, const std::string& device) {
  DeviceFindings findings;
  // A name that is no device of this host has no lock to speak of.
  struct stat st;
  if (stat(device.c_str(), &st) != 0) {
    findings.failure = SystemError(errno);
    return findings;
  }
  if (!S_ISCHR(st.st_mode)) {
    findings.failure = "not a serial device";
    return findings;
  }
  // The lock is looked at before the device is opened, so a port that a running program holds is
  // left alone. A live lock or one that cannot be removed ends the probe; in the other cases the
  // text waits in lock_note and is reported only if the open succeeds.
  const ports::UucpLockState lock = ports::InspectUucpLock(options.lock_directory, device);
  const std::string described = ports::DescribeUucpLock(lock);
  std::string lock_note;
  switch (lock.holder) {
    case ports::UucpLockState::Holder::kNone:
      if (!lock.path.empty())
        lock_note = "no lock file (" + lock.path + "); the door makes one while it runs";
      break;
    case ports::UucpLockState::Holder::kLive:
      findings.failure = "in use: " + described;
      return findings;
    case ports::UucpLockState::Holder::kAncestor:
      lock_note = described + ": a door started from there uses the port";
      break;
    case ports::UucpLockState::Holder::kStale:
      if (!lock.removable) {
        findings.failure = described + ", and cannot be removed by this user";
        return findings;
      }
      lock_note = described + "; the door removes it";
      break;
  }
  // Non-blocking, so no wait for carrier; no termios change and no DTR
  // call, so the line stays as it is.
  const ports::OpenedDevice opened = ports::OpenDeviceNoWait(device);
  if (opened.result == ports::OpenedDevice::Result::kCannotOpen) {
    findings.failure = SystemError(opened.error);
    return findings;
  }
  if (opened.result == ports::OpenedDevice::Result::kNotTerminal) {
    findings.failure = "not a serial device";
    return findings;
  }
  // The descriptor belongs to this function once the open has succeeded, and nothing more is asked
  // of it. The flow control comes from the settings kept in `opened`, so it can be read after the
  // close.
  close(opened.fd);
  if (!lock_note.empty()) findings.notes.push_back(lock_note);
  findings.flow = ports::FlowControlName(ports::FlowControlOf(opened.found));
  return findings;
}

}  // namespace

DeviceFindings RealDeviceProbe::Probe(const ports::PortOptions& options) {
  const std::string device = ports::PortDeviceName(options.device, options.port_number);
  const ports::PortKind kind = ports::KindOfPort(device);
  if (kind == ports::PortKind::kRfc2217) return ProbeNetworkPort(options, device);
  if (kind == ports::PortKind::kUnknown) {
    DeviceFindings findings;
    platform::RealClock clock;
    // For a name of no known kind the line made by the factory gives the reason for its failure.
    // `flow` stays empty on this path, and CheckConfig then leaves out the line about flow
    // control.
    const std::unique_ptr<platform::PortLine> line = ports::MakePortLine(options, clock);
    if (!line->Open()) findings.failure = line->FailureReason();
    return findings;
  }
  return ProbeSerialDevice(options, device);
}

bool RealDeviceProbe::IsPseudoTerminal(const std::string& device) {
  struct stat st;
  // A network name is sorted out before stat, for it is not a path. A name that does not exist
  // counts as no pseudo-terminal; that it does not open is reported elsewhere.
  if (ports::IsNetworkName(device) || stat(device.c_str(), &st) != 0 || !S_ISCHR(st.st_mode))
    return false;
  // Linux numbers the slave sides of pseudo-terminals 136 to 143 (Unix 98)
  // and 3 (the old BSD kind).
  const unsigned number = major(st.st_rdev);
  // /dev/pts/0 has major number 136 and matches; /dev/ttyS0 has 4 and does not.
  return (number >= 136 && number <= 143) || number == 3;
}

namespace {

// --modem, after the node's checks: only a device that opened, and has a
// modem behind it, is asked.
void AskTheModem(Report& report, DeviceProbe& probe, const VerifierSettings& settings, bool opens,
                 bool pseudo_terminal) {
  // The heading comes before the tests, so a report asked for with the modem shows this section
  // even when the modem was not asked, together with the reason.
  report.Heading("Modem:");
  if (!opens) {
    report.Note("not asked: the device does not open (see above)");
    return;
  }
  if (pseudo_terminal) {
    report.Note("not asked: a pseudo-terminal has no modem lines");
    return;
  }
  for (const ModemFinding& finding : probe.AskModem(settings)) {
    switch (finding.weight) {
      case ModemFinding::Weight::kNote:
        report.Note(finding.text);
        break;
      case ModemFinding::Weight::kWarning:
        report.Warning(finding.text);
        break;
      case ModemFinding::Weight::kProblem:
        report.Problem(finding.text);
        break;
    }
  }
}

}  // namespace

std::vector<ModemFinding> RealDeviceProbe::AskModem(const VerifierSettings& settings) {
  // The namespace has to be written out: inside the class the plain name finds this method, which
  // would call itself without end.
  return tools::AskModem(settings);
}

int CheckConfig(std::ostream& out, DeviceProbe& probe, bool ask_modem) {
  char cwd[4096];
  const std::string here = getcwd(cwd, sizeof cwd) != nullptr ? cwd : ".";
  out << "ringhold --check in " << QuotedText(here) << "\n";

  platform::TextReader file;
  const platform::IoStatus opened = file.Open("rv.cfg");
  if (!opened.ok()) {
    out << "\n  problem: rv.cfg cannot be opened (" << opened.Reason()
        << "): the door would abort at once\n";
    struct stat st;
    // The hint is for a directory that has no rv.cfg. When the file is there but cannot be read,
    // copying an example would not help.
    if (stat(platform::ResolveDosName("rv.cfg").c_str(), &st) != 0 && errno == ENOENT)
      out << "  " << ExampleNodeHint(RunningProgram()) << "\n";
    out << "\nThe door would not work: 1 problem.\n";
    return 1;
  }
  VerifierSettings settings;
  LineReport lines;
  // One pass fills both the settings and the line report, so the two describe the same reading of
  // the file.
  settings.LoadLines(file, &lines);
  file.Close();

  Report report(out);
  ShowSettings(out, settings, lines);
  ShowLineFindings(report, lines);
  CheckValues(report, settings, lines);

  report.Heading("Files:");
  for (const DropFileFinding& found : CheckDropFile(settings)) report.Add(found);
  CheckReadable(report, settings, &S::VALIDGOODBYE, true,
                "after a right password, and the caller would not be registered", "");
  CheckReadable(report, settings, &S::INVALIDGOODBYE, true, "after three wrong passwords", "");
  // A long-distance number is refused only with NOLDCALL and at least one area code; without a
  // code every number counts as local. The goodbye file for it is needed just in that case.
  const bool refuses = settings.LONGDISTANCE == "NOLDCALL" && settings.areaCodeCount > 0;
  CheckReadable(
      report, settings, &S::LDGOODBYE, refuses, "when it refuses a long-distance number",
      "it is shown only when " + SettingName(&S::LONGDISTANCE) + " NOLDCALL refuses a number");
  CheckLog(report, settings);
  CheckDirectory(report, settings);
  if (!settings.LOGPATH.empty() && !settings.USERDIR.empty() &&
      SameFileNamed(settings.LOGPATH, settings.USERDIR))
    report.Problem(SettingName(&S::LOGPATH) + " and " + SettingName(&S::USERDIR) +
                   " name the same file: log lines would spoil the directory");

  report.Heading("Device:");
  const std::string device = DoorDeviceName(settings);
  ports::FlowControl flow;
  if (!ports::ParseFlowControl(settings.FLOWCONTROL, &flow))
    report.Warning(SettingName(&S::FLOWCONTROL) + " " + QuotedText(settings.FLOWCONTROL) +
                   " is none of RTSCTS, XONXOFF and NONE, so the door does as without it (see "
                   "the device's flow control below)");
  const bool network = ports::IsNetworkName(device);
  DeviceFindings found = probe.Probe(verifier::PortOptionsFor(settings));
  // The line's reasons name the device themselves.
  auto unnamed = [&device](std::string text) {
    // Takes the name off the front, so "/dev/ttyS0: Permission denied" becomes "Permission denied"
    // and the report does not name the device twice. Text that does not begin with the name stays
    // as it is.
    if (text.rfind(device + ": ", 0) == 0) text.erase(0, device.size() + 2);
    return text;
  };
  if (found.failure.empty()) {
    report.Note(QuotedText(device) + ": opens");
  } else {
    report.Problem(QuotedText(device) + " does not open (" + unnamed(found.failure) +
                   "): the door would abort with NO FOSSIL");
  }
  for (const std::string& note : found.notes) report.Note(QuotedText(device) + ": " + note);
  if (!found.flow.empty())
    report.Note(QuotedText(device) + ": " + FlowPlan(found.flow, settings, !network));
  for (const std::string& warning : found.warnings)
    report.Warning(QuotedText(device) + ": " + unnamed(warning));
  CheckDeviceName(report, device);
  // The failure must be exactly the system's text for a refused permission. Reasons with more
  // words, such as a port in use, do not match, and an addition to the plain error in
  // ProbeSerialDevice would silence this advice.
  if (!network && unnamed(found.failure) == std::strerror(EACCES))
    AdviseOnDeniedDevice(report, device);
  const bool pseudo_terminal = probe.IsPseudoTerminal(device);
  if (pseudo_terminal) {
    report.Problem(QuotedText(device) +
                   " is a pseudo-terminal: it has no modem lines, so the door can neither hang "
                   "up nor see a caller's carrier on it, and cannot verify anyone (every "
                   "callback ends as NO HANGUP)");
  } else {
    report.Note(
        "the modem must report the carrier on DCD and hang up when DTR drops from the start of "
        "the call, with no +++ escape: store S2=128 &C1 &D2 in its profile with &W "
        "(see rv.cfg(5))");
  }

  // Comes last but before the verdict, so that problems the modem shows are counted in it.
  if (ask_modem) AskTheModem(report, probe, settings, found.failure.empty(), pseudo_terminal);

  out << "\n";
  // The verdict reads "The door would run (2 warnings)." without problems, and "The door would not
  // work: 1 problem, 2 warnings." with them.
  if (report.problems == 0) {
    out << "The door would run";
  } else {
    out << "The door would not work: " << report.problems
        << (report.problems == 1 ? " problem" : " problems");
  }
  if (report.warnings > 0)
    out << (report.problems == 0 ? " (" : ", ") << report.warnings
        << (report.warnings == 1 ? " warning" : " warnings") << (report.problems == 0 ? ")" : "");
  out << ".\n";
  return report.problems == 0 ? 0 : 1;
}

}  // namespace tools
