/*
 * Runs the caller through the password dialogue on the shared console and leaves the outcome in
 * RunState. The greeting and prompts go out in blocks, with a wait for the output to drain between
 * them. The verdict and its log fields are set before the goodbye file is shown, so they are
 * already in place if the closing steps break off.
 */
#include "verifier/validation_dialogue.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace verifier {

namespace {

// "MM-DD-YYYY at HH:MM:SS".
std::string ConnectionTime(const platform::LocalDateTime& now) {
  char text[32];
  std::snprintf(text, sizeof text, "%02d-%02d-%04d at %02d:%02d:%02d", now.month % 100,
                now.day % 100, now.year % 10000, now.hour % 100, now.minute % 100,
                now.second % 100);
  return text;
}

}  // namespace

std::string TypedPassword(const std::string& answer) {
  // A lone CR becomes the empty string, which matches an empty stored password; back() needs the
  // empty check first.
  if (!answer.empty() && answer.back() == '\r') return answer.substr(0, answer.size() - 1);
  return answer;
}

void ValidationDialogue::Run() {
  line::LineConsole& console = console_;
  const VerifierSettings& settings = settings_;
  RunState& state = state_;

  console.ShowLocal("Connection on " + ConnectionTime(clock_.Now()) + "\r\n");
  console.ShowLocal("Attempting to Validate " + state.CallerName() + "\r\n");
  console.SendBoth("\r\n\r\n\r\nRinghold - Automatic Validation System\r\n\r\n");
  console.WaitOutputDrained();
  console.SendBoth(settings.SYSNAME1 + "\r\n");
  console.WaitOutputDrained();
  console.SendBoth(settings.SYSNAME2 + "\r\n\r\n");
  console.WaitOutputDrained();
  console.SendBoth("You will have 3 chances ONLY!  Be careful with keystrokes.\r\n");
  console.WaitOutputDrained();

  int16_t tries = 0;
  std::string typed;
  for (;;) {
    console.set_mask(true);
    console.SendBoth("\r\nPlease enter your password carefully: ");
    console.WaitOutputDrained();
    ++tries;
    typed = TypedPassword(console.ReadAnswer());
    if (typed == state.expectedPassword || tries >= kTries) break;
  }

  // The loop also ends on a third wrong answer, so the comparison is repeated; a right third
  // answer still counts.
  if (typed == state.expectedPassword) {
    state.validated = true;
    state.logStatus = kStatusValidated;
    state.logMark = '+';
    state.logWithCaller = true;
    console.ShowTextFile(settings.VALIDGOODBYE);
  } else {
    state.validated = false;
    state.logStatus = kStatusNotValidated;
    state.logWithCaller = true;
    console.ShowTextFile(settings.INVALIDGOODBYE);
  }

  console.SendBoth(settings.SYSNAME1 + "\r\n" + settings.SYSNAME2 + "\r\n\r\n");
  console.SendRemote(BannerLine1() + "\r\n\r\n");
  console.WaitOutputDrained();

  if (settings.HITANYKEY == "YES") {
    console.SendBoth("Hit Any Key...");
    console.WaitOutputDrained();
    // The mask is still on from the password and would hide this key's echo.
    console.set_mask(false);
    console.ReadAnswer();
  }
}

}  // namespace verifier
