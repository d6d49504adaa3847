// The dialogue phases (phone screening, callback, validation) are not in
// this build yet. Until they are, the run stops honestly after the start-up:
// no phase is pretended, no outcome is logged, the line is left up for the
// BBS, and the exit code is kPhasesNotBuilt, which no real ending uses.
#include "verifier/run_phases.h"

#include <stdexcept>

#include "verifier/verifier.h"

namespace verifier {

namespace {
constexpr int kPhasesNotBuilt = 3;
}  // namespace

void RunPhases(Verifier& run) {
  run.errors << "ringhold: this build has no phone screening, callback or validation yet; "
                "stopping after the start-up\n";
  run.port.Deinitialize();
  run.EndRun(static_cast<RunOutcome>(kPhasesNotBuilt));
}

void RegisterNumber(Verifier&) {
  // Only a validated run gets here, and nothing in this build validates.
  throw std::logic_error("callback directory registration is not built");
}

}  // namespace verifier
