#include "verifier/dial_number.h"

namespace verifier {

bool StartsWithAreaCode(const std::string& number, const std::string& code) {
  return code.size() == 3 && number.size() >= 3 && number.compare(0, 3, code) == 0;
}

LongDistanceDecision DecideLongDistance(const std::string& chosen,
                                        std::span<const std::string> area_codes) {
  LongDistanceDecision decision = LongDistanceDecision::kLocal;
  for (const std::string& code : area_codes) {
    if (StartsWithAreaCode(chosen, code)) return LongDistanceDecision::kAskCaller;
    decision = LongDistanceDecision::kLongDistance;
  }
  return decision;
}

std::string NumberToDial(const std::string& chosen, std::span<const std::string> area_codes,
                         bool long_distance) {
  std::string number;
  for (char c : chosen) {
    if (c != '-') number += c;
  }
  for (const std::string& code : area_codes) {
    if (StartsWithAreaCode(number, code) && number.size() > 7) {
      number = number.substr(number.size() - 7);
    }
  }
  if (long_distance) number = "1" + number;
  return number;
}

}  // namespace verifier
