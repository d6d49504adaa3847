// The screening before the callback: the caller picks one of the two
// numbers on file or aborts, the long-distance question, the duplicate
// check against the callback directory, the record that will register the
// caller, the number to dial, and the refusal of a forbidden long-distance
// callback. Endings that start here: user abort (5), duplicate number (4),
// long distance refused (7), and an abort (1) when the callback directory
// cannot be opened or created.
#ifndef VERIFIER_PHONE_SCREENING_H_
#define VERIFIER_PHONE_SCREENING_H_

#include <ostream>
#include <string>

#include "line/line_console.h"
#include "platform/clock.h"
#include "platform/dos_file.h"
#include "verifier/phase_endings.h"
#include "verifier/run_state.h"
#include "verifier/verifier_settings.h"

namespace verifier {

class PhoneScreening {
 public:
  // `directory` is the run's callback directory, left open for the
  // registration; `errors` is where what the log cannot hold goes.
  PhoneScreening(const VerifierSettings& settings, RunState& state, line::LineConsole& console,
                 platform::Clock& clock, platform::DosFile& directory, std::ostream& errors,
                 PhaseEndings& endings)
      : settings_(settings),
        state_(state),
        console_(console),
        clock_(clock),
        directory_(directory),
        errors_(errors),
        endings_(endings) {}

  // Returns with chosenNumber, dialNumber, longDistance and directoryRecord
  // of the run's state set and the callback directory open, or ends the run.
  void Run();

 private:
  // The three endings that start here (EndUserAbort, EndPhoneDupe,
  // EndLongDistance) end through `endings` and never return.
  std::string ChooseNumber(const std::string& phone1, const std::string& phone2);
  void EndUserAbort();
  bool AskLongDistance();
  bool FindDuplicate();
  void EndPhoneDupe();
  void PrepareDirectoryRecord();
  void EndLongDistance();

  const VerifierSettings& settings_;
  RunState& state_;
  line::LineConsole& console_;
  platform::Clock& clock_;
  platform::DosFile& directory_;
  std::ostream& errors_;
  PhaseEndings& endings_;
};

}  // namespace verifier

#endif  // VERIFIER_PHONE_SCREENING_H_
