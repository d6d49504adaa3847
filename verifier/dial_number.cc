/*
 * Works out how the callback is dialled, from the settings and the number the caller chose.
 * CheckLocalDialSetting comes first, since the later steps have no branch for an unknown LOCALDIAL
 * value. DecideLongDistance then compares the listed area codes with the number, and its result
 * bears on the flag that NumberToDial takes. DialPlanFor finally copies the settings and the run's
 * state into one plan, changing nothing on the way.
 */
#include "verifier/dial_number.h"

#include <algorithm>

#include "platform/visible_text.h"

namespace verifier {

std::span<const std::string> ListedAreaCodes(const VerifierSettings& settings) {
  // A negative count becomes 0 before the cast to size_t, which would otherwise turn it into a
  // huge length.
  const int count = std::clamp<int>(settings.areaCodeCount, 0, VerifierSettings::kMaxAreaCodes);
  // The span only views AREACODE, so the settings must outlive it.
  return {settings.AREACODE.data(), static_cast<size_t>(count)};
}

bool StartsWithAreaCode(const std::string& number, const std::string& code) {
  return code.size() == 3 && number.size() >= 3 && number.compare(0, 3, code) == 0;
}

LongDistanceDecision DecideLongDistance(const line::DialNumber& chosen,
                                        std::span<const std::string> area_codes) {
  LongDistanceDecision decision = LongDistanceDecision::kLocal;
  for (const std::string& code : area_codes) {
    if (StartsWithAreaCode(chosen.dialed(), code)) return LongDistanceDecision::kAskCaller;
    // Reached only after a listed code failed to match, so an empty list stays kLocal, while even
    // a blank entry makes the call long distance.
    decision = LongDistanceDecision::kLongDistance;
  }
  return decision;
}

LocalDial LocalDialFor(const VerifierSettings& settings) {
  if (settings.LOCALDIAL.empty()) return LocalDial::kSevenDigits;
  if (settings.LOCALDIAL == "10") return LocalDial::kTenDigits;
  if (settings.LOCALDIAL == "11") return LocalDial::kOneAndTen;
  return LocalDial::kUnknown;
}

void CheckLocalDialSetting(const VerifierSettings& settings, PhaseEndings& endings) {
  if (LocalDialFor(settings) != LocalDial::kUnknown) return;
  const std::string key = SettingName(&VerifierSettings::LOCALDIAL);
  endings.AbortWith(key + " " + platform::QuotedText(settings.LOCALDIAL) +
                        " is neither 10 nor 11 - aborting run.",
                    key);
}

namespace {

bool IsTenDigits(const std::string& number) {
  if (number.size() != 10) return false;
  for (char c : number)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

line::DialNumber NumberToDial(const line::DialNumber& chosen,
                              std::span<const std::string> area_codes, bool long_distance,
                              LocalDial local_dial) {
  // Only what the dial command sends counts: a blank, a bracket or a short
  // field's zero bytes must not shift the cut to seven characters. Once cut
  // to seven, a number is not cut again.
  const std::string& number = chosen.dialed();
  // A seven-character number such as 7035501 stays whole even when 703 is listed.
  const bool cut = local_dial == LocalDial::kSevenDigits && number.size() > 7 &&
                   std::ranges::any_of(area_codes, [&number](const std::string& code) {
                     return StartsWithAreaCode(number, code);
                   });
  // Ten characters are not enough: *70,555014 gets no 1 as a local call.
  const bool leading_one =
      long_distance || (local_dial == LocalDial::kOneAndTen && IsTenDigits(number));
  // With 703 listed and kSevenDigits, 7035550142 becomes 5550142, or 15550142 for long distance.
  return chosen.ToDial(cut ? 7 : number.size(), leading_one);
}

line::DialPlan DialPlanFor(const VerifierSettings& settings, const RunState& state) {
  line::DialPlan plan;
  plan.dialPrefix = settings.DIALPREFIX;
  plan.modemSuffix = settings.MODEMSUFFIX;
  plan.modemInit = settings.MODEMINIT;
  plan.modemReset = settings.MODEMRESET;
  plan.offHook = settings.OFFHOOK;
  plan.onHook = settings.ONHOOK;
  plan.waitTime = settings.WAITTIME;
  plan.maxAttempts = settings.MAXATTEMPTS;
  plan.modemTimeout = settings.MODEMTIMEOUT;
  // NumberToDial's result must already be stored in the state, as nothing is cut or prefixed here.
  plan.number = state.dialNumber;
  plan.speedCode = state.speedCode;
  plan.connectionSpeed = state.shownSpeed;
  plan.callerName = state.CallerName();
  return plan;
}

}  // namespace verifier
