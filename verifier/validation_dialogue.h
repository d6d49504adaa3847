// The dialogue with the caller whose modem answered the callback: the
// greeting, three tries at the BBS password with masked echo, the goodbye
// text that fits the result, the closing lines and, when HITANYKEY is "YES",
// one last answer. It leaves the verdict in the run's state and the matching
// log entry pending; the final step writes it.
#ifndef VERIFIER_VALIDATION_DIALOGUE_H_
#define VERIFIER_VALIDATION_DIALOGUE_H_

#include <string>

namespace verifier {

class Verifier;

struct ValidationDialogue {
  static constexpr int kTries = 3;

  static void Run(Verifier& run);
};

// The typed password: the answer without the CR that Enter put at its end.
// An answer that ended at its fifteenth byte has no CR and is taken whole.
std::string TypedPassword(const std::string& answer);

}  // namespace verifier

#endif  // VERIFIER_VALIDATION_DIALOGUE_H_
