// The dialogue with the caller whose modem answered the callback: the
// greeting, three tries at the BBS password with masked echo, the goodbye
// text that fits the result, the closing lines and, when HITANYKEY is "YES",
// one last answer. It leaves the verdict in the run's state and the matching
// log entry pending; the final step writes it.
#ifndef VERIFIER_VALIDATION_DIALOGUE_H_
#define VERIFIER_VALIDATION_DIALOGUE_H_

#include <string>

#include "line/line_console.h"
#include "platform/clock.h"
#include "verifier/run_state.h"
#include "verifier/verifier_settings.h"

namespace verifier {

class ValidationDialogue {
 public:
  static constexpr int kTries = 3;

  ValidationDialogue(const VerifierSettings& settings, RunState& state, line::LineConsole& console,
                     platform::Clock& clock)
      : settings_(settings), state_(state), console_(console), clock_(clock) {}

  void Run();

 private:
  const VerifierSettings& settings_;
  RunState& state_;
  line::LineConsole& console_;
  platform::Clock& clock_;
};

// The typed password: the answer without the CR that Enter put at its end.
// An answer that ended at its fifteenth byte has no CR and is taken whole.
std::string TypedPassword(const std::string& answer);

}  // namespace verifier

#endif  // VERIFIER_VALIDATION_DIALOGUE_H_
