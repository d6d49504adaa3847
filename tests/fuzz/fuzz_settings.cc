// rv.cfg on arbitrary bytes: every line goes through the reader's split and
// SetKey; and one keyword and value pair goes to SetKey directly.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/text_reader.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/fuzz_input.h"
#include "verifier/verifier_settings.h"

namespace {

bool HasLowerCase(const std::string& text) {
  for (char c : text)
    if (c >= 'a' && c <= 'z') return true;
  return false;
}

void CheckSettings(const verifier::VerifierSettings& s) {
  FUZZ_CHECK(s.areaCodeCount >= 0 && s.areaCodeCount <= verifier::VerifierSettings::kMaxAreaCodes);
  for (int i = s.areaCodeCount; i < verifier::VerifierSettings::kMaxAreaCodes; ++i)
    FUZZ_CHECK(s.AREACODE[static_cast<size_t>(i)].empty());
  FUZZ_CHECK(std::isfinite(s.MODEMTIMEOUT));
  FUZZ_CHECK(std::isfinite(s.USERTIMEOUT));
  for (const std::string* upper : {&s.DIALPREFIX, &s.LONGDISTANCE, &s.MODEMINIT, &s.MODEMRESET,
                                   &s.MODEMSUFFIX, &s.OFFHOOK, &s.ONHOOK, &s.HITANYKEY, &s.SYSLOG})
    FUZZ_CHECK(!HasLowerCase(*upper));
}

bool SameSettings(const verifier::VerifierSettings& a, const verifier::VerifierSettings& b) {
  return a.SYSNAME1 == b.SYSNAME1 && a.SYSNAME2 == b.SYSNAME2 && a.PORT == b.PORT &&
         a.DIALPREFIX == b.DIALPREFIX && a.LONGDISTANCE == b.LONGDISTANCE &&
         a.MAXATTEMPTS == b.MAXATTEMPTS && a.MODEMTIMEOUT == b.MODEMTIMEOUT &&
         a.USERTIMEOUT == b.USERTIMEOUT && a.MODEMINIT == b.MODEMINIT &&
         a.MODEMRESET == b.MODEMRESET && a.LOGPATH == b.LOGPATH && a.USERDIR == b.USERDIR &&
         a.MODEMSUFFIX == b.MODEMSUFFIX && a.WAITTIME == b.WAITTIME && a.OFFHOOK == b.OFFHOOK &&
         a.ONHOOK == b.ONHOOK && a.AREACODE == b.AREACODE && a.areaCodeCount == b.areaCodeCount &&
         a.VALIDGOODBYE == b.VALIDGOODBYE && a.INVALIDGOODBYE == b.INVALIDGOODBYE &&
         a.LDGOODBYE == b.LDGOODBYE && a.YOURCITYST == b.YOURCITYST && a.HITANYKEY == b.HITANYKEY &&
         a.SYSLOG == b.SYSLOG;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  // The whole input as a settings file.
  platform::TextReader file;
  file.SetText(text);
  verifier::VerifierSettings settings;
  settings.LoadLines(file);
  CheckSettings(settings);
  FUZZ_CHECK(file.AtEnd());

  // Read again, the same settings: nothing depends on anything but the text.
  platform::TextReader again;
  again.SetText(text);
  verifier::VerifierSettings second;
  second.LoadLines(again);
  FUZZ_CHECK(SameSettings(settings, second));

  // A text without any line end or Ctrl-Z is one line: "K V" sets exactly
  // what SetKey does with the same split.
  fuzz::FuzzInput input(data, size);
  const std::string keyword = input.Bytes(20);
  const std::string value = input.Rest();
  verifier::VerifierSettings direct;
  direct.SetKey(keyword, value);
  CheckSettings(direct);

  // The number readers on the value: never past their types' ranges.
  const double number = verifier::ReadSettingNumber(value);
  const float real = verifier::ReadSettingReal(value);
  const int16_t integer = verifier::ReadSettingInteger(value);
  FUZZ_CHECK(!std::isnan(number) || real == 0);
  FUZZ_CHECK(std::isfinite(real));
  if (std::isfinite(number) && std::fabs(number) < 30000)
    FUZZ_CHECK(std::fabs(static_cast<double>(integer) - number) <= 0.5);
  return 0;
}
