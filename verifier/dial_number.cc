/*
 * Turns the chosen phone number into the one to dial and gathers the dial plan. DecideLongDistance
 * and NumberToDial filter the number in the same way, so the question to the caller and the cut
 * rest on the same leading characters. DialPlanFor works out no number itself: state.dialNumber
 * must be set before it is called.
 */
#include "verifier/dial_number.h"

#include "bbsfiles/user_record.h"
#include "platform/dial_string.h"

namespace verifier {

bool StartsWithAreaCode(const std::string& number, const std::string& code) {
  return code.size() == 3 && number.size() >= 3 && number.compare(0, 3, code) == 0;
}

LongDistanceDecision DecideLongDistance(const std::string& chosen,
                                        std::span<const std::string> area_codes) {
  const std::string number = platform::DialableNumber(chosen);
  // Survives only an empty list; the first code that does not match already makes the call long
  // distance.
  LongDistanceDecision decision = LongDistanceDecision::kLocal;
  for (const std::string& code : area_codes) {
    if (StartsWithAreaCode(number, code)) return LongDistanceDecision::kAskCaller;
    decision = LongDistanceDecision::kLongDistance;
  }
  return decision;
}

std::string NumberToDial(const std::string& chosen, std::span<const std::string> area_codes,
                         bool long_distance) {
  // Only what the dial command sends counts: a blank, a bracket or a short
  // field's zero bytes must not shift the cut to seven characters.
  std::string number = platform::DialableNumber(chosen);
  for (const std::string& code : area_codes) {
    // The size test leaves a number of seven characters whole even when it starts with a listed
    // code.
    if (StartsWithAreaCode(number, code) && number.size() > 7) {
      number = number.substr(number.size() - 7);
    }
  }
  // Added after the cut, because a leading 1 would keep the code from matching: 17035550142 starts
  // with 170.
  if (long_distance) number = "1" + number;
  return number;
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
  plan.number = line::DialNumber::Of(state.dialNumber);
  // Any number that differs from phone 1 is reported as phone 2; when both fields are equal, phone
  // 1 is named.
  const bool first = state.chosenNumber == state.exitInfo.user().phone1().Room();
  plan.numberField = first ? "phone 1" : "phone 2";
  plan.numberFits = state.phoneFits[first ? 0 : 1];
  plan.speedCode = state.speedCode;
  plan.connectionSpeed = state.shownSpeed;
  plan.callerName = state.CallerName();
  return plan;
}

}  // namespace verifier
