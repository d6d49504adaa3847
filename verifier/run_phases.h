// The phases between the start-up and the final step: phone screening,
// the callback and the validation dialogue (steps 13 to 15 of the run).
#ifndef VERIFIER_RUN_PHASES_H_
#define VERIFIER_RUN_PHASES_H_

namespace verifier {

class Verifier;

// Runs the phases. Returns with the pending log entry filled for the final
// step (and state.validated set), or ends the run itself.
void RunPhases(Verifier& run);
// Registers the caller's number in the callback directory; called by the
// final step of a validated run.
void RegisterNumber(Verifier& run);

}  // namespace verifier

#endif  // VERIFIER_RUN_PHASES_H_
