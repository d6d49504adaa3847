// Every text the verifier sends to the caller or shows through the driver's
// screen functions, and every answer the caller types. Input comes only
// from the serial line. Two endings start here and are the run's to carry
// out (RunEndings): inactivity while an answer is awaited and loss of
// carrier.
//
// The carrier is watched inside WaitOutputDrained (while output is still
// pending) and ReadAnswer only in a remote logon (connection speed not 0);
// CheckCarrier itself tests it whatever the speed.
//
// A driver that takes no byte for kStallSeconds while a text is being sent,
// or whose output does not empty within kStallSeconds of a drain wait (in a
// local logon as in a remote one), would hold the verifier for ever: after
// that time the run ends as on a lost carrier, after a direct local line
// that says why.
#ifndef LINE_LINE_CONSOLE_H_
#define LINE_LINE_CONSOLE_H_

#include <string>
#include <string_view>

#include "line/fossil_port.h"
#include "line/run_endings.h"
#include "platform/clock.h"
#include "platform/local_screen.h"
#include "platform/port_line.h"

namespace line {

class LineConsole {
 public:
  static constexpr float kStallSeconds = platform::kOutputStallSeconds;
  static constexpr size_t kMaxAnswer = 15;

  // `screen` takes the direct line shown when the line stalls.
  LineConsole(FossilPort& port, platform::Clock& clock, platform::LocalScreen& screen,
              RunEndings& endings)
      : port_(port), clock_(clock), screen_(screen), endings_(endings) {}

  // Each byte offered to the driver until it is taken.
  void SendRemote(std::string_view text);
  // Each byte to the local screen through the BIOS path.
  void ShowLocal(std::string_view text);
  // Each byte to the local screen through the ANSI path, then to the caller.
  void SendBoth(std::string_view text);
  // Polls the status until the output is empty.
  void WaitOutputDrained();
  // One answer: up to 15 bytes, or fewer ended by CR (kept), upper-cased
  // (a to z only). Echoes each key, or "*" in mask mode.
  std::string ReadAnswer();
  // Ends the run as on a lost carrier when the carrier is gone.
  void CheckCarrier();
  // CR LF twice, the file's lines each ended by CR LF, one more CR LF, sent
  // with SendBoth and drained. A file that cannot be opened ends the run
  // through OpenOrAbort; a file with no line shows as the framing alone.
  void ShowTextFile(const std::string& name);

  // "*" in place of every echoed key. Off at start.
  void set_mask(bool on) { mask_ = on; }
  bool mask() const { return mask_; }
  // Set once the exchange record is read: its connection speed is not 0.
  void set_remote_logon(bool remote) { remote_ = remote; }
  bool remote_logon() const { return remote_; }
  // The USERTIMEOUT setting, in seconds.
  void set_inactivity_limit(float seconds) { inactivity_limit_ = seconds; }
  // Whether the driver has taken the port. While it has not, nothing is
  // offered to it for the caller and drain waits return at once; the local
  // halves still go to the screen.
  void set_line_open(bool open) { line_open_ = open; }
  bool line_open() const { return line_open_; }

 private:
  void Transmit(uint8_t byte);
  [[noreturn]] void EndStalled(const char* what);

  FossilPort& port_;
  platform::Clock& clock_;
  platform::LocalScreen& screen_;
  RunEndings& endings_;
  bool mask_ = false;
  bool remote_ = false;
  bool line_open_ = false;
  float inactivity_limit_ = 0;
};

}  // namespace line

#endif  // LINE_LINE_CONSOLE_H_
