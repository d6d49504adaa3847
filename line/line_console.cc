/*
 * Moves text byte by byte to the local screen and the serial line, and reads answers by polling
 * the driver. The waits measure time from a starting time of day and leave through the run's
 * endings, which do not come back to the loop. One flag, line_open_, holds back texts and drain
 * waits for the caller; another, remote_, decides whether the waits watch the carrier.
 */
#include "line/line_console.h"

#include <cstdlib>
#include <string>

#include "platform/fossil_driver.h"
#include "platform/visible_text.h"

namespace line {

// Offers the byte until the driver takes it. A driver that takes nothing
// for kStallSeconds ends the run; between refusals the processor is given
// away, as the buffer empties only as fast as the line sends.
void LineConsole::Transmit(uint8_t byte) {
  if (port_.TransmitNoWait(byte) != 0) return;
  // The time starts anew for each byte, so a slow line that keeps taking bytes does not reach the
  // limit.
  const float start = clock_.TimeOfDay();
  for (;;) {
    clock_.Idle();
    if (port_.TransmitNoWait(byte) != 0) return;
    if (platform::SecondsBetween(start, clock_.TimeOfDay()) >= kStallSeconds)
      EndStalled("the driver took no byte to send");
  }
}

void LineConsole::SendRemote(std::string_view text) {
  if (!line_open_) return;
  for (char c : text) Transmit(static_cast<uint8_t>(c));
}

void LineConsole::ShowLocal(std::string_view text) {
  for (char c : text) port_.WriteLocalBios(static_cast<uint8_t>(c));
}

void LineConsole::SendBoth(std::string_view text) {
  for (char c : text) {
    port_.WriteLocalAnsi(static_cast<uint8_t>(c));
    if (line_open_) Transmit(static_cast<uint8_t>(c));
  }
}

void LineConsole::WaitOutputDrained() {
  if (!line_open_) return;
  const float start = clock_.TimeOfDay();
  for (;;) {
    // Tested before the carrier: drained output returns normally even when the caller has gone.
    if (port_.Status() & platform::kStatusOutputEmpty) return;
    if (remote_) CheckCarrier();
    if (platform::SecondsBetween(start, clock_.TimeOfDay()) >= kStallSeconds)
      EndStalled("the driver's output did not empty");
  }
}

std::string LineConsole::ReadAnswer() {
  const float start = clock_.TimeOfDay();
  std::string answer;
  port_.PurgeInput();
  for (;;) {
    if (remote_) CheckCarrier();
    // A key does not restart the time, so the limit covers the whole answer. A limit of 0 ends the
    // run in the first pass.
    if (platform::SecondsBetween(start, clock_.TimeOfDay()) >= inactivity_limit_)
      endings_.EndInactivity();
    if (port_.Peek() == platform::kPeekNothing) continue;
    const uint8_t key = static_cast<uint8_t>(port_.Peek() & 0xFF);
    // Takes out the key just peeked and whatever arrived behind it: of "12" landing together, only
    // "1" counts.
    port_.PurgeInput();
    const uint8_t echo = mask_ ? '*' : key;
    port_.WriteLocalBios(echo);
    port_.TransmitNoWait(echo);  // a refused echo is dropped
    answer.push_back(static_cast<char>(key));
    // The CR counts towards the 15, and a full answer may have none.
    if (answer.size() == kMaxAnswer || key == '\r') return platform::UpperCaseAscii(answer);
  }
}

void LineConsole::CheckCarrier() {
  if (port_.Status() & platform::kStatusCarrier) return;
  endings_.EndLostCarrier();
}

void LineConsole::ShowTextFile(const std::string& name) {
  platform::TextReader file = endings_.OpenOrAbort(name);
  std::string text = "\r\n\r\n";
  std::string line;
  while (file.ReadLine(&line)) {
    text += line;
    text += "\r\n";
  }
  // Closed before anything is sent, as sending may end the run.
  file.Close();
  text += "\r\n";
  SendBoth(text);
  WaitOutputDrained();
}

void LineConsole::EndStalled(const char* what) {
  screen_.WriteLine(std::string("Line stalled: ") + what + " for " +
                    std::to_string(static_cast<int>(kStallSeconds)) + " seconds.");
  endings_.EndLostCarrier();
  std::abort();  // the ending never returns
}

}  // namespace line
