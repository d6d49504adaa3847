/*
 * Turns the lines of a settings text into the typed fields of a VerifierSettings. LoadLines splits
 * each line into a keyword and a value, SetKey looks the keyword up in one constant table, and the
 * row's kind decides which reader converts the value and which field pointer receives it. The
 * number readers report no errors: they take the longest usable prefix, yield 0 when there is
 * none, and clamp what does not fit. The same table, searched by field instead of by name, gives a
 * setting's keyword back.
 */
#include "verifier/verifier_settings.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>

#include "platform/visible_text.h"

namespace verifier {

namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

// Copies only the leading part that forms a decimal number, so strtod never sees other text: "
// 12abc" gives 12, "-.5" gives -0.5 and "abc" gives 0. Only spaces are skipped in front, not tabs.
double ReadSettingNumber(std::string_view value) {
  size_t i = 0;
  while (i < value.size() && value[i] == ' ') ++i;
  std::string number;
  if (i < value.size() && (value[i] == '+' || value[i] == '-')) number += value[i++];
  bool digits = false;
  while (i < value.size() && IsDigit(value[i])) {
    number += value[i++];
    digits = true;
  }
  if (i < value.size() && value[i] == '.') {
    number += value[i++];
    while (i < value.size() && IsDigit(value[i])) {
      number += value[i++];
      digits = true;
    }
  }
  // A lone sign or point has no value, and an exponent without digits before it is not looked at.
  if (!digits) return 0;
  // An exponent counts only when at least one digit follows its letter.
  if (i < value.size() && (value[i] == 'e' || value[i] == 'E')) {
    // Looks ahead with its own index and buffer, so that "5e+" leaves the number at "5" while
    // "5e+2" becomes 500.
    size_t j = i + 1;
    std::string exponent = "e";
    if (j < value.size() && (value[j] == '+' || value[j] == '-')) exponent += value[j++];
    if (j < value.size() && IsDigit(value[j])) {
      while (j < value.size() && IsDigit(value[j])) exponent += value[j++];
      number += exponent;
    }
  }
  // The program never changes the C locale, so the decimal point is ".".
  return std::strtod(number.c_str(), nullptr);
}

// Halves go to the even neighbour: "2.5" gives 2 and "3.5" gives 4.
int16_t ReadSettingInteger(std::string_view value) {
  // nearbyint rounds in the default mode, to nearest with halves to even.
  const double rounded = std::nearbyint(ReadSettingNumber(value));
  // Only a NaN differs from itself; it would pass both range checks below.
  if (!(rounded == rounded)) return 0;
  // The clamps come before the cast, since converting an out-of-range double to an integer is
  // undefined. "40000" ends as 32767.
  if (rounded > 32767.0) return 32767;
  if (rounded < -32768.0) return -32768;
  return static_cast<int16_t>(rounded);
}

// Clamps to the finite float range, so "1e39" gives FLT_MAX rather than an infinity.
float ReadSettingReal(std::string_view value) {
  const double number = ReadSettingNumber(value);
  if (!(number == number)) return 0;
  if (number > FLT_MAX) return FLT_MAX;
  if (number < -FLT_MAX) return -FLT_MAX;
  return static_cast<float>(number);
}

// Reads whole digits only, without going through a double: "1e5" gives 1, "57600.5" gives 57600,
// and a minus sign gives 0.
uint32_t ReadSettingUnsigned(std::string_view value) {
  size_t i = 0;
  while (i < value.size() && value[i] == ' ') ++i;
  if (i < value.size() && value[i] == '+') ++i;
  uint64_t number = 0;
  while (i < value.size() && IsDigit(value[i])) {
    number = number * 10 + static_cast<uint64_t>(value[i++] - '0');
    // Checked after each digit, so the number is at most UINT32_MAX before the next multiplication
    // and the 64-bit product cannot overflow.
    if (number > UINT32_MAX) return UINT32_MAX;
  }
  return static_cast<uint32_t>(number);
}

namespace {

using S = VerifierSettings;

// These helpers tie each kind to the pointer member that SetKey follows for it; a row with a
// mismatched pair would make SetKey use the wrong pointer.
constexpr SettingKey Text(const char* name, std::string S::*field) {
  return {.name = name, .kind = SettingKind::kText, .text = field};
}
constexpr SettingKey UpperText(const char* name, std::string S::*field) {
  return {.name = name, .kind = SettingKind::kUpperText, .text = field};
}
constexpr SettingKey Integer(const char* name, int16_t S::*field) {
  return {.name = name, .kind = SettingKind::kInteger, .integer = field};
}
constexpr SettingKey Real(const char* name, float S::*field) {
  return {.name = name, .kind = SettingKind::kReal, .real = field};
}
constexpr SettingKey Unsigned(const char* name, uint32_t S::*field) {
  return {.name = name, .kind = SettingKind::kUnsigned, .whole = field};
}
constexpr SettingKey List(const char* name, SettingKey::AreaCodes S::*field) {
  return {.name = name, .kind = SettingKind::kList, .list = field};
}

// Names must be in upper case: LoadLines raises the keyword before the lookup, and the comparison
// is exact.
constexpr SettingKey kKeys[] = {
    Text("SYSNAME1", &S::SYSNAME1),
    Text("SYSNAME2", &S::SYSNAME2),
    Integer("PORT", &S::PORT),
    UpperText("DIALPREFIX", &S::DIALPREFIX),
    UpperText("LONGDISTANCE", &S::LONGDISTANCE),
    Integer("MAXATTEMPTS", &S::MAXATTEMPTS),
    Real("MODEMTIMEOUT", &S::MODEMTIMEOUT),
    Real("USERTIMEOUT", &S::USERTIMEOUT),
    UpperText("MODEMINIT", &S::MODEMINIT),
    UpperText("MODEMRESET", &S::MODEMRESET),
    Text("LOGPATH", &S::LOGPATH),
    Text("USERDIR", &S::USERDIR),
    UpperText("MODEMSUFFIX", &S::MODEMSUFFIX),
    Integer("WAITTIME", &S::WAITTIME),
    UpperText("OFFHOOK", &S::OFFHOOK),
    UpperText("ONHOOK", &S::ONHOOK),
    List("AREACODE", &S::AREACODE),
    Text("VALIDGOODBYE", &S::VALIDGOODBYE),
    Text("INVALIDGOODBYE", &S::INVALIDGOODBYE),
    Text("LDGOODBYE", &S::LDGOODBYE),
    Text("YOURCITYST", &S::YOURCITYST),
    UpperText("HITANYKEY", &S::HITANYKEY),
    Text("DEVICE", &S::DEVICE),
    Unsigned("LOCKBAUD", &S::LOCKBAUD),
    UpperText("FLOWCONTROL", &S::FLOWCONTROL),
    UpperText("DROPFILE", &S::DROPFILE),
    Text("LOCALDIAL", &S::LOCALDIAL),
    UpperText("SYSLOG", &S::SYSLOG),
};

// The name of the row whose member `field` of kind `member` is.
template <typename Field>
std::string NameOf(Field S::*SettingKey::*member, Field S::*field) {
  for (const SettingKey& key : kKeys)
    if (key.*member == field) return key.name;
  return "";
}

}  // namespace

std::span<const SettingKey> SettingKeys() {
  return kKeys;
}

// The result points into the constant table, so it stays valid for the whole run; null means no
// such name.
const SettingKey* FindSettingKey(std::string_view name) {
  for (const SettingKey& key : kKeys)
    if (name == key.name) return &key;
  return nullptr;
}

// The field's type selects the overload, and with it the pointer member that is searched. A field
// without a row gives an empty string.
std::string SettingName(std::string S::*field) {
  return NameOf(&SettingKey::text, field);
}
std::string SettingName(int16_t S::*field) {
  return NameOf(&SettingKey::integer, field);
}
std::string SettingName(float S::*field) {
  return NameOf(&SettingKey::real, field);
}
std::string SettingName(uint32_t S::*field) {
  return NameOf(&SettingKey::whole, field);
}
std::string SettingName(SettingKey::AreaCodes S::*field) {
  return NameOf(&SettingKey::list, field);
}

// Expects the keyword already in upper case. A repeated key overwrites its earlier value, except
// for a list, where each one adds an entry.
SettingsLine VerifierSettings::SetKey(const std::string& keyword, const std::string& value) {
  const SettingKey* key = FindSettingKey(keyword);
  if (key == nullptr) return SettingsLine::kUnknownKey;
  switch (key->kind) {
    case SettingKind::kText:
      this->*key->text = value;
      break;
    case SettingKind::kUpperText:
      this->*key->text = platform::UpperCaseAscii(value);
      break;
    case SettingKind::kInteger:
      this->*key->integer = ReadSettingInteger(value);
      break;
    case SettingKind::kReal:
      this->*key->real = ReadSettingReal(value);
      break;
    case SettingKind::kUnsigned:
      this->*key->whole = ReadSettingUnsigned(value);
      break;
    case SettingKind::kList:
      // The list has room for four; later entries are left out.
      if (areaCodeCount >= kMaxAreaCodes) return SettingsLine::kAreaCodeListFull;
      // The count goes up first, so the new entry's index is the count less one: the first lands
      // in slot 0.
      ++areaCodeCount;
      (this->*key->list)[static_cast<size_t>(areaCodeCount - 1)] = value;
      break;
  }
  return SettingsLine::kStored;
}

// Fields whose keys do not appear keep the values they had. The observer may be null; otherwise it
// hears of each line once, with numbers that count comments and unusable lines too.
void VerifierSettings::LoadLines(platform::TextReader& file, SettingsLineObserver* observer) {
  static const std::string kNone;
  std::string line;
  for (int number = 1; file.ReadLine(&line); ++number) {
    if (!line.empty() && line[0] == '%') {
      if (observer) observer->OnLine(number, line, SettingsLine::kComment, kNone, kNone);
      continue;
    }
    // The first blank splits the line, and later ones belong to the value: "SYSNAME1 My Board"
    // stores "My Board". A line that starts with a blank has an empty keyword and is reported as
    // unknown.
    const size_t blank = line.find(' ');
    if (blank == std::string::npos) {
      if (observer) observer->OnLine(number, line, SettingsLine::kNoBlank, kNone, kNone);
      continue;
    }
    const std::string keyword = platform::UpperCaseAscii(line.substr(0, blank));
    const std::string value = line.substr(blank + 1);
    const SettingsLine kind = SetKey(keyword, value);
    if (observer) observer->OnLine(number, line, kind, keyword, value);
  }
}

}  // namespace verifier
