// The callback: the caller is told to get ready, the line is dropped, the
// modem's hook is cycled, the port rate set, the modem reset and
// initialised, and the caller dialled back attempt after attempt until the
// carrier comes up or the attempts are used. The modem's result texts are
// never read: only the carrier-detect bit tells whether a call got through.
//
// Up to the "Click!" the caller is on line and the line console's endings
// (inactivity, lost carrier) apply; from the hang-up on nothing watches the
// carrier and nothing here ends the run.
#ifndef LINE_MODEM_DIALER_H_
#define LINE_MODEM_DIALER_H_

#include <cstdint>
#include <string>
#include <utility>

#include "line/dial_plan.h"
#include "line/fossil_port.h"
#include "line/line_console.h"
#include "platform/clock.h"
#include "platform/local_screen.h"

namespace line {

class ModemDialer {
 public:
  ModemDialer(LineConsole& console, FossilPort& port, platform::Clock& clock,
              platform::LocalScreen& screen, DialPlan plan)
      : console_(console), port_(port), clock_(clock), screen_(screen), plan_(std::move(plan)) {}

  // The whole callback, from the lead-in text to the one-second pause after
  // the dial loop. True when the caller's modem answered.
  bool RunCallback();
  // The off-hook command and CR LF, the wait time in seconds (a negative one
  // waits none), the on-hook command and CR LF.
  void HookCycle();
  // The port rate, then "ATZ" and CR with a second's pause when the reset
  // choice is "ATZ", then the initialisation command and CR with a second's
  // pause.
  void PrepareModem();
  // Attempts while there is no connection and fewer than the plan's attempts
  // have been made.
  void DialLoop();
  // "Attempt #" and the number on the local screen, then the dial prefix, the
  // number to dial (see DialableNumber), the dial suffix and CR to the modem.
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
  const DialPlan plan_;
  bool connected_ = false;
  int16_t attempts_ = 0;
};

// The number as it goes into the dial command: without control bytes (00h
// to 1Fh, 7Fh). The phone fields are typed by callers when they sign up, and
// a CR in one would end the dial command and have the modem run the rest of
// the field as a command of its own; a short field's NUL padding goes too.
// Everything else (digits, dashes, blanks, dial modifiers) stays.
std::string DialableNumber(const std::string& number);

// A number as the progress lines write it: a leading blank when it is 0 or
// more, "-" in that place when it is negative.
std::string ProgressNumber(int value);

}  // namespace line

#endif  // LINE_MODEM_DIALER_H_
