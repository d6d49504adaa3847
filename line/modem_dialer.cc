/*
 * Runs the callback on one line: text to the caller, the hang-up, modem set-up, then dialling. The
 * plan is fixed at construction, so the run's changing state is just the connected flag and the
 * attempt count, which the dial loop tests, the attempt raises and the carrier wait settles.
 * RunCallback gives the order the steps depend on, since the modem may be prepared and dialled
 * only once the first call is gone.
 */
#include "line/modem_dialer.h"

#include "platform/fossil_driver.h"

namespace line {

std::string ResetCommand(std::string_view modem_reset) {
  // The match is exact: "ATZ0" gives an empty string, and PrepareModem then skips both the command
  // and its pause.
  return modem_reset == "ATZ" ? "ATZ\r" : "";
}

std::string InitCommand(std::string_view modem_init) {
  return std::string(modem_init) + "\r";
}

std::string DialString(std::string_view dial_prefix, const DialNumber& number,
                       std::string_view modem_suffix) {
  return std::string(dial_prefix) + number.dialed() + std::string(modem_suffix);
}

std::string ProgressNumber(int64_t value) {
  if (value < 0) return "-" + std::to_string(-value);
  return " " + std::to_string(value);
}

bool ModemDialer::RunCallback() {
  console_.SendBoth("\r\nEverything looks good on this end.  Prepare for an incoming call\r\n");
  console_.WaitOutputDrained();
  console_.SendBoth("to your system.  If your modem will not auto-answer then use an ATA\r\n");
  console_.WaitOutputDrained();
  console_.SendBoth("and hit your <ENTER> key....\r\n\r\n");
  console_.WaitOutputDrained();
  console_.SendBoth("When you are ready to start, Press <ENTER>.");
  console_.WaitOutputDrained();
  console_.ReadAnswer();  // whatever ends the input starts the callback
  console_.SendBoth("\r\n\r\nClick!");
  // The text has to be out before the hang-up below, or the caller could lose its end.
  console_.WaitOutputDrained();

  port_.HangUp();
  HookCycle();
  port_.HangUp();
  // EndNoHangUp does not return, so everything below runs only after the carrier was seen low.
  if (!CarrierDropped()) endings_.EndNoHangUp();

  screen_.ClearWindow();
  console_.ShowLocal("Initializing Modem using " + ProgressNumber(plan_.connectionSpeed) +
                     " baud.\r\n");
  PrepareModem();
  DialLoop();
  platform::WaitSeconds(clock_, 1);
  return connected_;
}

void ModemDialer::HookCycle() {
  console_.SendRemote(plan_.offHook + "\r\n");
  // Without the test a negative wait would turn into a long one in the cast: -3 becomes 65533
  // seconds.
  if (plan_.waitTime > 0) platform::WaitSeconds(clock_, static_cast<uint16_t>(plan_.waitTime));
  console_.SendRemote(plan_.onHook + "\r\n");
}

void ModemDialer::PrepareModem() {
  port_.SetBaud(plan_.speedCode);
  const std::string reset = ResetCommand(plan_.modemReset);
  if (!reset.empty()) {
    console_.SendRemote(reset);
    platform::WaitSeconds(clock_, 1);
  }
  console_.SendRemote(InitCommand(plan_.modemInit));
  platform::WaitSeconds(clock_, 1);
}

bool ModemDialer::CarrierDropped() {
  const float start = clock_.TimeOfDay();
  for (;;) {
    // The carrier is read before the time, so a line already low returns at once.
    if (!(port_.Status() & platform::kStatusCarrier)) return true;
    if (platform::SecondsBetween(start, clock_.TimeOfDay()) >= kHangUpSeconds) return false;
  }
}

void ModemDialer::DialLoop() {
  const std::string field = "phone " + std::to_string(plan_.number.field());
  // Tested before the digits, as a cut-off number may still hold some and would reach the wrong
  // party.
  if (!plan_.number.fits()) {
    console_.ShowLocal("The caller's " + field +
                       " did not fit its 12 characters - not dialled.\r\n");
    return;
  }
  if (!platform::HasDigitToDial(plan_.number.dialed())) {
    console_.ShowLocal("No digit to dial in the caller's " + field + " field - not dialled.\r\n");
    return;
  }
  while (!connected_ && attempts_ < plan_.maxAttempts) {
    port_.HangUp();
    console_.ShowLocal("Calling " + plan_.callerName + " at " + plan_.number.named() + "\r\n");
    DialAttempt();
    WaitForCarrier();
    // A failed last attempt is hung up too, so the line is not left dialling.
    if (!connected_) {
      port_.HangUp();
      HookCycle();
      port_.HangUp();
    }
  }
}

void ModemDialer::DialAttempt() {
  console_.ShowLocal("Attempt #" + ProgressNumber(attempts_ + 1) + "\r\n");
  console_.SendRemote(DialString(plan_.dialPrefix, plan_.number, plan_.modemSuffix) + "\r");
  ++attempts_;
}

void ModemDialer::WaitForCarrier() {
  const float start = clock_.TimeOfDay();
  for (;;) {
    // With a timeout of 2, a poll at exactly 2 seconds still looks at the carrier.
    if (platform::SecondsBetween(start, clock_.TimeOfDay()) > plan_.modemTimeout) return;
    if (port_.Status() & platform::kStatusCarrier) {
      connected_ = true;
      platform::WaitSeconds(clock_, 2);
      return;
    }
    connected_ = false;
  }
}

}  // namespace line
