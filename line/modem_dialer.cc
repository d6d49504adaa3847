#include "line/modem_dialer.h"

#include "platform/fossil_driver.h"

namespace line {

std::string ProgressNumber(int value) {
  if (value < 0) return "-" + std::to_string(-static_cast<long>(value));
  return " " + std::to_string(value);
}

std::string DialableNumber(const std::string& number) {
  std::string dialable;
  for (char c : number) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7F) dialable.push_back(c);
  }
  return dialable;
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
  console_.WaitOutputDrained();

  port_.HangUp();
  HookCycle();
  port_.HangUp();

  screen_.ClearWindow();
  console_.ShowLocal("Initializing Modem using " + ProgressNumber(state_.exitInfo.baudRate()) +
                     " baud.\r\n");
  PrepareModem();
  DialLoop();
  platform::WaitSeconds(clock_, 1);
  return connected_;
}

void ModemDialer::HookCycle() {
  console_.SendRemote(settings_.OFFHOOK + "\r\n");
  if (settings_.WAITTIME > 0)
    platform::WaitSeconds(clock_, static_cast<uint16_t>(settings_.WAITTIME));
  console_.SendRemote(settings_.ONHOOK + "\r\n");
}

void ModemDialer::PrepareModem() {
  port_.SetBaud(state_.speedCode);
  if (settings_.MODEMRESET == "ATZ") {
    console_.SendRemote(verifier::kModemReset);
    platform::WaitSeconds(clock_, 1);
  }
  console_.SendRemote(settings_.MODEMINIT + "\r");
  platform::WaitSeconds(clock_, 1);
}

void ModemDialer::DialLoop() {
  while (!connected_ && attempts_ < settings_.MAXATTEMPTS) {
    port_.HangUp();
    console_.ShowLocal("Calling " + state_.CallerName() + " at " + state_.dialNumber + "\r\n");
    DialAttempt();
    WaitForCarrier();
    if (!connected_) {
      port_.HangUp();
      HookCycle();
      port_.HangUp();
    }
  }
}

void ModemDialer::DialAttempt() {
  console_.ShowLocal("Attempt #" + ProgressNumber(attempts_ + 1) + "\r\n");
  console_.SendRemote(settings_.DIALPREFIX + DialableNumber(state_.dialNumber) +
                      settings_.MODEMSUFFIX + "\r");
  ++attempts_;
}

void ModemDialer::WaitForCarrier() {
  const float start = clock_.TimeOfDay();
  for (;;) {
    if (platform::SecondsBetween(start, clock_.TimeOfDay()) > settings_.MODEMTIMEOUT) return;
    if (port_.Status() & platform::kStatusCarrier) {
      connected_ = true;
      platform::WaitSeconds(clock_, 2);
      return;
    }
    connected_ = false;
  }
}

}  // namespace line
