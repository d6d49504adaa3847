#include "verifier/verifier_settings.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>

#include "platform/dos_file.h"
#include "verifier/verifier.h"

namespace verifier {

namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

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
  if (!digits) return 0;
  // An exponent counts only when at least one digit follows its letter.
  if (i < value.size() && (value[i] == 'e' || value[i] == 'E')) {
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

int16_t ReadSettingInteger(std::string_view value) {
  // nearbyint rounds in the default mode, to nearest with halves to even.
  const double rounded = std::nearbyint(ReadSettingNumber(value));
  if (!(rounded == rounded)) return 0;
  if (rounded > 32767.0) return 32767;
  if (rounded < -32768.0) return -32768;
  return static_cast<int16_t>(rounded);
}

float ReadSettingReal(std::string_view value) {
  const double number = ReadSettingNumber(value);
  if (!(number == number)) return 0;
  if (number > FLT_MAX) return FLT_MAX;
  if (number < -FLT_MAX) return -FLT_MAX;
  return static_cast<float>(number);
}

uint32_t ReadSettingUnsigned(std::string_view value) {
  size_t i = 0;
  while (i < value.size() && value[i] == ' ') ++i;
  if (i < value.size() && value[i] == '+') ++i;
  uint64_t number = 0;
  while (i < value.size() && IsDigit(value[i])) {
    number = number * 10 + static_cast<uint64_t>(value[i++] - '0');
    if (number > UINT32_MAX) return UINT32_MAX;
  }
  return static_cast<uint32_t>(number);
}

SettingsLine VerifierSettings::SetKey(const std::string& keyword, const std::string& value) {
  using platform::UpperCaseAscii;
  if (keyword == "SYSNAME1") {
    SYSNAME1 = value;
  } else if (keyword == "SYSNAME2") {
    SYSNAME2 = value;
  } else if (keyword == "PORT") {
    PORT = ReadSettingInteger(value);
  } else if (keyword == "DIALPREFIX") {
    DIALPREFIX = UpperCaseAscii(value);
  } else if (keyword == "LONGDISTANCE") {
    LONGDISTANCE = UpperCaseAscii(value);
  } else if (keyword == "MAXATTEMPTS") {
    MAXATTEMPTS = ReadSettingInteger(value);
  } else if (keyword == "MODEMTIMEOUT") {
    MODEMTIMEOUT = ReadSettingReal(value);
  } else if (keyword == "USERTIMEOUT") {
    USERTIMEOUT = ReadSettingReal(value);
  } else if (keyword == "MODEMINIT") {
    MODEMINIT = UpperCaseAscii(value);
  } else if (keyword == "MODEMRESET") {
    MODEMRESET = UpperCaseAscii(value);
  } else if (keyword == "LOGPATH") {
    LOGPATH = value;
  } else if (keyword == "USERDIR") {
    USERDIR = value;
  } else if (keyword == "MODEMSUFFIX") {
    MODEMSUFFIX = UpperCaseAscii(value);
  } else if (keyword == "WAITTIME") {
    WAITTIME = ReadSettingInteger(value);
  } else if (keyword == "OFFHOOK") {
    OFFHOOK = UpperCaseAscii(value);
  } else if (keyword == "ONHOOK") {
    ONHOOK = UpperCaseAscii(value);
  } else if (keyword == "AREACODE") {
    // The list has room for four; later entries are left out.
    if (areaCodeCount >= kMaxAreaCodes) return SettingsLine::kAreaCodeListFull;
    ++areaCodeCount;
    AREACODE[static_cast<size_t>(areaCodeCount - 1)] = value;
  } else if (keyword == "VALIDGOODBYE") {
    VALIDGOODBYE = value;
  } else if (keyword == "INVALIDGOODBYE") {
    INVALIDGOODBYE = value;
  } else if (keyword == "LDGOODBYE") {
    LDGOODBYE = value;
  } else if (keyword == "YOURCITYST") {
    YOURCITYST = value;
  } else if (keyword == "HITANYKEY") {
    HITANYKEY = UpperCaseAscii(value);
  } else if (keyword == "DEVICE") {
    DEVICE = value;
  } else if (keyword == "LOCKBAUD") {
    LOCKBAUD = ReadSettingUnsigned(value);
  } else {
    return SettingsLine::kUnknownKey;
  }
  return SettingsLine::kStored;
}

void VerifierSettings::LoadLines(platform::TextReader& file, SettingsLineObserver* observer) {
  static const std::string kNone;
  std::string line;
  for (int number = 1; file.ReadLine(&line); ++number) {
    if (!line.empty() && line[0] == '%') {
      if (observer) observer->OnLine(number, line, SettingsLine::kComment, kNone, kNone);
      continue;
    }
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

void VerifierSettings::Load(Verifier& run) {
  platform::TextReader file = run.OpenOrAbort("rv.cfg");
  LoadLines(file);
  file.Close();
}

}  // namespace verifier
