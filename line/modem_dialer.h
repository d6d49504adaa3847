// The callback: the caller is told to get ready, the line is dropped, the
// modem's hook is cycled, the port rate set, the modem reset and
// initialised, and the caller dialled back attempt after attempt until the
// carrier comes up or the attempts are used. The modem's result texts are
// never read: only the carrier-detect bit tells whether a call got through.
//
// Up to the "Click!" the caller is on line and the line console's endings
// (inactivity, lost carrier) apply. After the hang-up the carrier must be
// seen low: on a line whose carrier never drops (a modem set to ignore DTR,
// a pseudo-terminal, a network server that keeps carrier up) the modem
// commands would reach the caller as text and the carrier wait would
// succeed at once, so a caller who stayed on the first call would be
// "called back". Such a run ends as the no-hang-up abort, with the caller
// still on line. From then on nothing watches the carrier and nothing here
// ends the run.
#ifndef LINE_MODEM_DIALER_H_
#define LINE_MODEM_DIALER_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "line/dial_plan.h"
#include "line/fossil_port.h"
#include "line/line_console.h"
#include "line/run_endings.h"
#include "platform/clock.h"
#include "platform/dial_string.h"
#include "platform/local_screen.h"

namespace line {

class ModemDialer {
 public:
  // How long after the hang-up a dropped carrier may take to show: a
  // network server such as ser2net reads the modem's lines about once a
  // second before it reports a change.
  static constexpr float kHangUpSeconds = 5;

  ModemDialer(LineConsole& console, FossilPort& port, platform::Clock& clock,
              platform::LocalScreen& screen, RunEndings& endings, DialPlan plan)
      : console_(console),
        port_(port),
        clock_(clock),
        screen_(screen),
        endings_(endings),
        plan_(std::move(plan)) {}

  // The whole callback, from the lead-in text to the one-second pause after
  // the dial loop. True when the caller's modem answered.
  bool RunCallback();
  // The off-hook command and CR LF, the wait time in seconds (a negative one
  // waits none), the on-hook command and CR LF.
  void HookCycle();
  // The port rate, then the reset command (ResetCommand) with a second's
  // pause when there is one, then the initialisation command (InitCommand)
  // with a second's pause.
  void PrepareModem();
  // True once the carrier reads low, within kHangUpSeconds; false when it
  // stays up all that time.
  bool CarrierDropped();
  // Attempts while there is no connection and fewer than the plan's attempts
  // have been made. A number with no digit to dial, or one that did not fit
  // the host's field, makes none, after a progress line that names the
  // caller's field.
  void DialLoop();
  // "Attempt #" on the local screen, then the dial string (DialString) and
  // CR to the modem.
  void DialAttempt();
  // Polls the carrier until it comes up or more than the plan's modem
  // timeout has passed; the time is tested before each poll. A wait that
  // spans midnight still ends after its time.
  void WaitForCarrier();

  bool connected() const { return connected_; }
  int16_t attempts() const { return attempts_; }

 private:
  LineConsole& console_;
  FossilPort& port_;
  platform::Clock& clock_;
  platform::LocalScreen& screen_;
  RunEndings& endings_;
  const DialPlan plan_;
  bool connected_ = false;
  int16_t attempts_ = 0;
};

// The number as it goes into the dial command (see platform/dial_string.h
// and DialNumber).
using platform::DialableNumber;

// The modem's commands as the callback sends them, from the settings'
// values (upper-cased as the settings store them); ringhold --check sends
// and names the same. The reset for the reset choice: "ATZ" and CR when it
// is "ATZ", else empty, as no reset is sent then.
std::string ResetCommand(std::string_view modem_reset);
// The initialisation command and CR.
std::string InitCommand(std::string_view modem_init);
// What a dial attempt has the modem dial: the prefix, the number's dial
// characters and the suffix. The dial command is it and CR.
std::string DialString(std::string_view dial_prefix, const DialNumber& number,
                       std::string_view modem_suffix);

// A number as the progress lines write it: a leading blank when it is 0 or
// more, "-" in that place when it is negative.
std::string ProgressNumber(int64_t value);

}  // namespace line

#endif  // LINE_MODEM_DIALER_H_
