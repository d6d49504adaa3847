// How long a run of the door can take at the most with its settings, for
// whoever supervises the door (ringhold-bridge bounds each run by it).
#ifndef VERIFIER_LONGEST_RUN_H_
#define VERIFIER_LONGEST_RUN_H_

#include "verifier/verifier_settings.h"

namespace verifier {

// About the longest the door runs with these settings, in seconds: every
// answer the caller may be asked for (the number, long distance, Enter,
// three passwords, "Hit Any Key") taking its whole USERTIMEOUT, every dial
// attempt its whole MODEMTIMEOUT with its hang-ups and hook cycle, and the
// door's fixed pauses; at most a day. A caller who keeps giving answers that
// do not count can keep the door longer, which the supervisor allows for.
int LongestDoorRun(const VerifierSettings& settings);

}  // namespace verifier

#endif  // VERIFIER_LONGEST_RUN_H_
