#include "verifier/longest_run.h"

#include <algorithm>

namespace verifier {

namespace {

// Answers the door may wait for, each for USERTIMEOUT.
constexpr double kAnswers = 7;
// One dial attempt beside MODEMTIMEOUT and WAITTIME: the hang-up before it,
// the two-second pause after a connection, or the hang-ups of a failed one.
constexpr double kAttemptPauses = 8;
// The rest: the start-up pause, the first hang-ups, the modem preparation
// and the pauses of the final step.
constexpr double kFixedPauses = 15;
constexpr double kMostSeconds = 24 * 3600;

double NotNegative(double value) {
  return value > 0 ? value : 0;
}

}  // namespace

int LongestDoorRun(const VerifierSettings& settings) {
  const double wait = NotNegative(settings.WAITTIME);
  const double seconds = kAnswers * NotNegative(settings.USERTIMEOUT) +
                         NotNegative(settings.MAXATTEMPTS) *
                             (NotNegative(settings.MODEMTIMEOUT) + wait + kAttemptPauses) +
                         wait + kFixedPauses;
  return static_cast<int>(std::min(seconds, kMostSeconds));
}

}  // namespace verifier
