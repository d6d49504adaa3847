// How the screened number becomes the number the modem dials: whether the
// callback is long distance, and what is left of the number once all but its
// dialable characters (line::DialNumber::dialed) and, as LOCALDIAL says, a
// local area code are gone.
// The number to dial is also the number the log names; the chosen number
// itself (the directory record, the duplicate check) stays as taken. And
// the dial plan: what the dialler needs of the settings and of the run.
#ifndef VERIFIER_DIAL_NUMBER_H_
#define VERIFIER_DIAL_NUMBER_H_

#include <span>
#include <string>

#include "line/dial_plan.h"
#include "verifier/phase_endings.h"
#include "verifier/run_state.h"
#include "verifier/verifier_settings.h"

namespace verifier {

// The AREACODE entries given, in their order.
std::span<const std::string> ListedAreaCodes(const VerifierSettings& settings);

// True when the first three characters of `number` are exactly `code`; a
// code of other than three characters never matches.
bool StartsWithAreaCode(const std::string& number, const std::string& code);

enum class LongDistanceDecision {
  kLocal,         // no area code listed: nothing to ask, a local call
  kLongDistance,  // codes listed, none starts the number
  kAskCaller,     // a listed code starts the number: the caller decides
};

// Looks at the listed codes in their order; the first that starts the
// chosen number's dialable characters leads to the question, and no later
// code is looked at.
LongDistanceDecision DecideLongDistance(const line::DialNumber& chosen,
                                        std::span<const std::string> area_codes);

// How a number that a listed area code starts is dialled (LOCALDIAL), for
// the numbering plan of North America. The long-distance decision is the
// same under each.
enum class LocalDial {
  kSevenDigits,  // not given or empty: the area code is cut off
  kTenDigits,    // "10": the area code is kept
  kOneAndTen,    // "11": kept, and a local number of ten digits gets "1" too
  kUnknown,      // any other value ("10 " with its blank too): the run aborts
};

// The LOCALDIAL value as written.
LocalDial LocalDialFor(const VerifierSettings& settings);
// Ends the run with 1 and the ERR detail "LOCALDIAL" for a value the door
// does not know: a typo must not dial in a way the sysop did not choose.
void CheckLocalDialSetting(const VerifierSettings& settings, PhaseEndings& endings);

// The number to dial, made of the chosen number's dialable characters
// (digits, "*", "#", ","). Under kSevenDigits they are cut to their last
// seven when a listed code starts them (every code is tried in turn); under
// kTenDigits and kOneAndTen nothing is cut. A kUnknown rule is never given:
// the start-up has aborted on it (CheckLocalDialSetting). Then "1" goes in
// front of a long-distance call, and under kOneAndTen of a local one of
// exactly ten digits too. The field and its fit stay the chosen number's.
line::DialNumber NumberToDial(const line::DialNumber& chosen,
                              std::span<const std::string> area_codes, bool long_distance,
                              LocalDial local_dial);

// The plan of the callback once the screening is through: the modem's
// settings, the number to dial (the run's line::DialNumber, with the
// caller's field it came from), the speed code and what the progress lines
// show.
line::DialPlan DialPlanFor(const VerifierSettings& settings, const RunState& state);

}  // namespace verifier

#endif  // VERIFIER_DIAL_NUMBER_H_
