/*
 * Turns what was met while rv.cfg was read into the settings sections of the check's report.
 * LineReport is filled during the reading and keeps each key's lines in file order; ShowSettings,
 * ShowLineFindings and CheckValues then hold those lines against the VerifierSettings that came
 * out of it, so they must run after the load. Where a key's written text matters, its last line is
 * the one looked at. The dialling and profile checks work out what the modem would be told without
 * sending anything. CheckValues reads the report's counters to choose its closing note.
 */
#include "door/check/check_settings.h"

#include <charconv>
#include <span>
#include <utility>

#include "line/modem_dialer.h"
#include "platform/report_text.h"
#include "platform/visible_text.h"
#include "verifier/dial_number.h"

namespace door {

using platform::PadRight;
using platform::QuotedText;

namespace {

using verifier::FindSettingKey;
using verifier::SettingKey;
using verifier::SettingKeys;
using verifier::SettingKind;
using verifier::SettingName;
using verifier::SettingsLine;
using verifier::VerifierSettings;

// Findings about single lines; a file of garbage stops being listed here.
constexpr int kMaxLineFindings = 100;

using S = VerifierSettings;

// to_chars gives the shortest text that reads back as the same float, so 45 comes out as "45" and
// not "45.000000". ShowSettings relies on this when it compares the text with what was written. No
// terminating zero is stored, so the end is taken from result.ptr.
std::string RealText(float value) {
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

std::string LineList(const std::vector<Occurrence>& occurrences) {
  std::string text = occurrences.size() == 1 ? "line " : "lines ";
  for (size_t i = 0; i < occurrences.size(); ++i) {
    if (i > 0) text += ", ";
    text += std::to_string(occurrences[i].line);
  }
  return text;
}

// One digit anywhere is enough; where it stands in the text is not looked at.
bool HasDigit(const std::string& text) {
  for (char c : text)
    if (c >= '0' && c <= '9') return true;
  return false;
}
}  // namespace

// Sorts each line into `given`, the findings or the count of empty lines. Comments leave no trace.
void LineReport::OnLine(int number, const std::string& line, SettingsLine kind,
                        const std::string& keyword, const std::string& value) {
  switch (kind) {
    case SettingsLine::kComment:
      return;
    case SettingsLine::kNoBlank:
      // Empty lines are counted apart, so they neither use up room among the listed findings nor
      // add to the warnings.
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
      // The line is recorded as given although its code is left out, so ShowSettings still names
      // it among the key's lines.
      given[keyword].push_back({number, value});
      return;
    case SettingsLine::kStored:
      given[keyword].push_back({number, value});
      return;
  }
}

// With 150 bad lines the first 100 are kept with their text and findings_not_shown ends at 50.
void LineReport::Add(int line, const std::string& text) {
  if (findings.size() < kMaxLineFindings) {
    findings.push_back({line, text});
  } else {
    ++findings_not_shown;
  }
}

// Goes through the key table rather than the file, so a key that was not given is shown too, with
// its start value.
void ShowSettings(std::ostream& out, const VerifierSettings& settings, const LineReport& lines) {
  out << "\nSettings as the door reads them:\n";
  for (const SettingKey& row : SettingKeys()) {
    const auto found = lines.given.find(row.name);
    const std::vector<Occurrence> none;
    // Both arms are const vectors, so `given` refers to the map's own entry or to `none` and
    // nothing is copied. `none` has to live as long as the reference does.
    const std::vector<Occurrence>& given = found == lines.given.end() ? none : found->second;
    std::string value;
    std::string written;
    switch (row.kind) {
      case SettingKind::kText:
      case SettingKind::kUpperText:
        value = QuotedText(settings.*row.text);
        // The written text is shown beside the value when the two differ, for instance where the
        // door keeps a word in upper case.
        if (!given.empty() && given.back().value != settings.*row.text)
          written = QuotedText(given.back().value);
        break;
      case SettingKind::kInteger:
        value = std::to_string(settings.*row.integer);
        // Texts are compared, not numbers: a last line with 03 for a setting that holds 3 counts
        // as written otherwise.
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
        // areaCodeCount bounds the walk, so unused places of the list are not shown. Lists get no
        // "written" text, since several lines make up their value.
        for (int i = 0; i < settings.areaCodeCount; ++i) {
          if (i > 0) value += " ";
          value += QuotedText((settings.*row.list)[static_cast<size_t>(i)]);
        }
        if (value.empty()) value = "(no entries)";
        break;
    }
    std::string origin = given.empty() ? "not given: start value" : LineList(given);
    if (!written.empty()) origin += ", written " + written;
    out << "  " << PadRight(row.name, 16) << PadRight(value, 22) << " " << origin << "\n";
  }
}

void ShowLineFindings(CheckReport& report, const LineReport& lines) {
  report.Heading("Lines of rv.cfg:");
  bool any = false;
  for (const Occurrence& finding : lines.findings) {
    report.Warning("line " + std::to_string(finding.line) + ": " + finding.value);
    any = true;
  }
  // `any` needs no setting here: lines are left out only once the findings are full, so the loop
  // above has set it.
  if (lines.findings_not_shown > 0) {
    report.Warning(std::to_string(lines.findings_not_shown) +
                   " more lines like these are not listed");
    // The summary line has itself counted as one warning, so the others are added by hand. For 150
    // bad lines that is 100 listed, 1 for the summary and 49 here, 150 in all.
    report.warnings += lines.findings_not_shown - 1;
  }
  // The map is sorted, so repeated keys come out by name and not by their place in the file.
  for (const auto& [key, given] : lines.given) {
    const SettingKey* row = FindSettingKey(key);
    // A list key is meant to be repeated. A key missing from the table is treated like one that
    // holds a single value.
    if (given.size() < 2 || (row != nullptr && row->kind == SettingKind::kList)) continue;
    report.Warning(key + " is given on " + LineList(given) + "; only the last one counts");
    any = true;
  }
  if (lines.empty_lines > 0) {
    // A note, so empty lines leave the verdict alone, but it still keeps the closing note from
    // saying that every line is a comment or a setting.
    report.Note(std::to_string(lines.empty_lines) + " empty line(s), ignored");
    any = true;
  }
  if (!any) report.Note("every line is a comment or a setting the door uses");
}
namespace {

// What a command line does to the modem's profile, read as a Hayes modem
// reads it (blanks ignored): whether it loads a profile (&F the factory's,
// Z the stored one) and which of S2=128, &C1 and &D2 hold after its last
// load.
struct ProfileEffect {
  std::string load;  // "&F" or "Z" when the line loads a profile
  bool s2 = false, c1 = false, d2 = false;
};

// Cuts the line into commands and keeps the state after the last one. "at&f1 s2=128 &c1" becomes
// &F1, S2=128 and &C1: the load clears the flags, then s2 and c1 are set, and d2 stays false. Each
// round takes at least one character, so the loop ends on text that is no command too.
ProfileEffect ProfileEffectOf(const std::string& line) {
  std::string text;
  for (char c : line)
    if (c != ' ') text.push_back(platform::UpperCaseAscii(c));
  ProfileEffect effect;
  size_t i = text.rfind("AT", 0) == 0 ? 2 : 0;
  while (i < text.size()) {
    const size_t start = i;
    // A prefix belongs to the name, which keeps &Z, with its stored number, from being taken for
    // the reset Z.
    const bool prefixed = text[i] == '&' || text[i] == '\\' || text[i] == '%';
    const std::string name = text.substr(i, prefixed ? 2 : 1);
    i += name.size();
    // S takes digits on both sides of the equals sign: the register here, the value below. For
    // S2=128 the whole command is then compared as one piece.
    if (name == "S")  // the register's number
      while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    if (i < text.size() && text[i] == '=') ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    const std::string command = text.substr(start, i - start);
    if (name == "&F" || name == "Z") {
      // A load overwrites what was set before it, so "S2=128 &C1 &D2 &F" ends with all three flags
      // false.
      effect = ProfileEffect{};
      effect.load = name;
    } else if (name == "S") {
      // Other registers leave the flag alone. A later S2 with another value clears it, and the
      // whole command is compared, so S2=12 does not pass as S2=128.
      if (command.rfind("S2=", 0) == 0) effect.s2 = command == "S2=128";
    } else if (name == "&C") {
      // The last &C decides: &C0 after &C1 clears the flag again. &D below works the same way.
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
void CheckModemProfile(CheckReport& report, const VerifierSettings& settings) {
  const ProfileEffect init = ProfileEffectOf(settings.MODEMINIT);
  std::string loader;
  // A load within MODEMINIT is looked at first because it comes after the reset; what follows it
  // decides, whatever MODEMRESET holds.
  if (!init.load.empty()) {
    loader = SettingName(&S::MODEMINIT) + " " + QuotedText(settings.MODEMINIT) + " loads " +
             (init.load == "&F" ? "the factory profile (&F)" : "the stored profile (Z)");
  } else if (!line::ResetCommand(settings.MODEMRESET).empty()) {
    loader = SettingName(&S::MODEMRESET) + " ATZ loads the stored profile";
  } else {
    // With no profile loaded there is nothing that could undo the modem's present settings, so
    // nothing is said.
    return;
  }
  // Collects the absent commands with blanks between them: "AT&F S2=128&C1&D0" leaves "&D2", and a
  // bare "AT&F" leaves all three.
  std::string missing;
  for (const auto& [set, name] :
       {std::pair{init.s2, "S2=128"}, std::pair{init.c1, "&C1"}, std::pair{init.d2, "&D2"}})
    if (!set) missing += std::string(missing.empty() ? "" : " ") + name;
  if (missing.empty()) return;
  const bool factory = init.load == "&F";
  // When MODEMINIT does the loading it is already the sentence's subject; after a MODEMRESET load
  // it has to be named as the one that does not set them.
  report.Warning(loader + " and " + (init.load.empty() ? SettingName(&S::MODEMINIT) + " " : "") +
                 "does not set " + missing + " after it: " +
                 (factory ? "the factory's settings"
                          : "unless they are stored in the profile (&W), the modem's settings") +
                 " may keep the +++ escape, a carrier line that is always up or a DTR that "
                 "does not hang up (see rv.cfg(5), THE MODEM'S PROFILE)");
}

// LOCALDIAL: a value the door does not know is a problem. Otherwise, for
// each listed code, what the modem would be sent for a callback to a number
// of that code, local and long distance; and where codes are listed but
// LOCALDIAL is not given, the rule of ten-digit local dialling.
void CheckLocalDial(CheckReport& report, const VerifierSettings& settings,
                    const LineReport& lines) {
  const std::string key = SettingName(&S::LOCALDIAL);
  const verifier::LocalDial rule = verifier::LocalDialFor(settings);
  if (rule == verifier::LocalDial::kUnknown) {
    report.Problem(key + " " + QuotedText(settings.LOCALDIAL) +
                   " is none of 10, 11 (or empty): the door would abort with LOCALDIAL");
    // No example can be worked out under an unknown rule, so the notes below are skipped. The
    // problem is raised even when no area code is listed.
    return;
  }
  const std::span<const std::string> codes = verifier::ListedAreaCodes(settings);
  const bool refused = settings.LONGDISTANCE == "NOLDCALL";
  for (const std::string& code : codes) {
    const std::string example = code + "-555-0142";
    // The number as the screening takes it from the caller's field.
    const line::DialNumber number = line::DialNumber::OfField(1, example, true);
    // A code of other than three dial characters starts no number dialled.
    if (!verifier::StartsWithAreaCode(number.dialed(), code)) continue;
    // The two strings differ in the long-distance flag alone. With prefix ATDP, code 703 and
    // LOCALDIAL 10 they are ATDP7035550142 and ATDP17035550142; with LOCALDIAL 11 both carry the
    // leading 1.
    const std::string local =
        line::DialString(settings.DIALPREFIX, verifier::NumberToDial(number, codes, false, rule),
                         settings.MODEMSUFFIX);
    const std::string far =
        line::DialString(settings.DIALPREFIX, verifier::NumberToDial(number, codes, true, rule),
                         settings.MODEMSUFFIX);
    report.Note(SettingName(&S::AREACODE) + " " + QuotedText(code) + ": a callback to " +
                QuotedText(example) + " dials " + QuotedText(local) + " when local, " +
                QuotedText(far) + " when long distance (a Y answer)" +
                (refused ? ", which LONGDISTANCE NOLDCALL refuses" : ""));
  }
  // Looks for the line, not for a value: a LOCALDIAL line with nothing after the key counts as
  // given and keeps the note away.
  if (!codes.empty() && lines.given.find(key) == lines.given.end())
    report.Note(key +
                " is not given: a local callback is dialled in seven digits, which an area "
                "with ten-digit local calls (an overlay, or one where 988 was an exchange) does "
                "not complete; set " +
                key +
                " 10 there, or 11 where local calls are dialled 1 and ten digits (see "
                "rv.cfg(5))");
}

}  // namespace

// Looks at the written text where the settings no longer show what was wrong, as with a word in
// place of a number, and at the settings themselves for the limits.
void CheckValues(CheckReport& report, const VerifierSettings& settings, const LineReport& lines) {
  report.Heading("Values:");
  // The counters run over the whole report, so their state at the start is kept; the closing note
  // then depends on this section alone.
  const int problems = report.problems;
  const int warnings = report.warnings;
  for (const SettingKey& row : SettingKeys()) {
    const auto found = lines.given.find(row.name);
    if (found == lines.given.end()) continue;
    // back() is valid because an entry of `given` is made by adding an occurrence to it, so none
    // is empty.
    const std::string& raw = found->second.back().value;
    if ((row.kind == SettingKind::kInteger || row.kind == SettingKind::kReal ||
         row.kind == SettingKind::kUnsigned) &&
        !HasDigit(raw))
      report.Warning(std::string(row.name) + " " + QuotedText(raw) +
                     " holds no number, so its value is 0");
  }
  // Codes are judged as stored, so one left out of a full list is not judged here; its line has a
  // finding of its own.
  for (int i = 0; i < settings.areaCodeCount; ++i) {
    const std::string& code = settings.AREACODE[static_cast<size_t>(i)];
    if (code.size() != 3)
      report.Warning(SettingName(&S::AREACODE) + " " + QuotedText(code) +
                     " is not three characters long, so no number ever matches it");
  }
  // File and device names share one test, made on the last written line. A blank at either end is
  // easy to miss in the file, hence the quotes around the name.
  for (std::string S::*field : {&S::LOGPATH, &S::USERDIR, &S::VALIDGOODBYE, &S::INVALIDGOODBYE,
                                &S::LDGOODBYE, &S::DEVICE}) {
    const std::string key = SettingName(field);
    const auto found = lines.given.find(key);
    if (found == lines.given.end()) continue;
    const std::string& name = found->second.back().value;
    if (!name.empty() && (name.front() == ' ' || name.back() == ' '))
      report.Warning(key + " " + QuotedText(name) +
                     " begins or ends with a blank, which is part of the " +
                     (field == &S::DEVICE ? "device name" : "file name"));
  }
  // The limits are tested on the settings, so a start value is judged like a given one. A
  // USERTIMEOUT without digits draws two findings: the warning above that it is 0, and this
  // problem.
  if (settings.USERTIMEOUT <= 0)
    report.Problem(SettingName(&S::USERTIMEOUT) + " is " + RealText(settings.USERTIMEOUT) +
                   ": every answer would time out at once and every run end with 8");
  if (settings.MAXATTEMPTS <= 0)
    report.Problem(SettingName(&S::MAXATTEMPTS) + " is " + std::to_string(settings.MAXATTEMPTS) +
                   ": the door would never dial, and every run would end with NO CONNECT (2)");
  if (settings.MODEMTIMEOUT <= 0)
    report.Warning(SettingName(&S::MODEMTIMEOUT) + " is " + RealText(settings.MODEMTIMEOUT) +
                   ": each dial attempt gives up almost at once");
  if (settings.WAITTIME < 0)
    report.Warning(SettingName(&S::WAITTIME) + " is " + std::to_string(settings.WAITTIME) +
                   ", below 0");
  if (!settings.LONGDISTANCE.empty() && settings.LONGDISTANCE != "NOLDCALL")
    report.Note(SettingName(&S::LONGDISTANCE) + " " + QuotedText(settings.LONGDISTANCE) +
                " allows long-distance callbacks; only NOLDCALL refuses them");
  // Without listed codes there is nothing to tell a long-distance number by, so the refusal has no
  // effect.
  if (settings.LONGDISTANCE == "NOLDCALL" && settings.areaCodeCount == 0)
    report.Note(SettingName(&S::LONGDISTANCE) + " is NOLDCALL but no " + SettingName(&S::AREACODE) +
                " is given: every number counts as local");
  if (!settings.MODEMRESET.empty() && settings.MODEMRESET != "ATZ")
    report.Note(SettingName(&S::MODEMRESET) + " " + QuotedText(settings.MODEMRESET) +
                " sends no reset; only ATZ does");
  CheckLocalDial(report, settings, lines);
  CheckModemProfile(report, settings);
  if (!settings.HITANYKEY.empty() && settings.HITANYKEY != "YES" && settings.HITANYKEY != "NO")
    report.Note(SettingName(&S::HITANYKEY) + " " + QuotedText(settings.HITANYKEY) +
                " has no effect; only YES does");
  if (!settings.SYSLOG.empty() && settings.SYSLOG != "NO" && settings.SYSLOG != "YES")
    report.Note(SettingName(&S::SYSLOG) + " " + QuotedText(settings.SYSLOG) +
                " leaves the system log's line of each ending on; only NO turns it off");
  // Notes do not count here, so the closing note can follow several of them.
  if (report.problems == problems && report.warnings == warnings)
    report.Note("no value that keeps the door from its job");
}

}  // namespace door
