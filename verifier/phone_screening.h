// The screening before the callback: the caller picks one of the two
// numbers on file or aborts, the long-distance question, the duplicate
// check against the callback directory, the record that will register the
// caller, the number to dial, and the refusal of a forbidden long-distance
// callback. Endings that start here: user abort (5), duplicate number (4),
// long distance refused (7), and an abort (1) when the callback directory
// cannot be opened or created.
#ifndef VERIFIER_PHONE_SCREENING_H_
#define VERIFIER_PHONE_SCREENING_H_

namespace verifier {

class Verifier;

struct PhoneScreening {
  // Returns with chosenNumber, dialNumber, longDistance and directoryRecord
  // of the run's state set and the callback directory open, or ends the run.
  static void Run(Verifier& run);
};

}  // namespace verifier

#endif  // VERIFIER_PHONE_SCREENING_H_
