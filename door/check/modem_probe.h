// ringhold --check --modem: the modem asked what it makes of the door's
// commands. The port is opened as the door opens it (DEVICE or PORT,
// LOCKBAUD, FLOWCONTROL, the UUCP lock), MODEMRESET and MODEMINIT are sent
// as the door sends them, then AT, ATI and AT&V, and every answer is shown
// as visible text. Nothing is sent while the carrier is up or once the line
// has died: both are looked at before every command, while a command is
// sent and while its answer is awaited, and the talk stops the moment
// either comes. Every wait is bounded.
#ifndef DOOR_CHECK_MODEM_PROBE_H_
#define DOOR_CHECK_MODEM_PROBE_H_

#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/port_line.h"
#include "verifier/verifier_settings.h"

namespace door {

struct ModemFinding {
  enum class Weight { kNote, kWarning, kProblem };
  Weight weight;
  std::string text;
};

// The talk with the modem on a line that is open.
class ModemConversation {
 public:
  // How long each command's answer is awaited.
  static constexpr float kAnswerSeconds = 2;
  // Bytes of one answer that are kept (a line of noise fills no memory).
  static constexpr size_t kMaxAnswer = 4096;

  ModemConversation(platform::PortLine& line, platform::Clock& clock)
      : line_(line), clock_(clock) {}

  // Refuses when the carrier is up before anything is sent; otherwise sends
  // the door's reset and initialisation, then AT (an OK expected), ATI and
  // AT&V, and stops, with a problem last, when the carrier comes up or the
  // line dies on the way. The line stays open.
  std::vector<ModemFinding> Run(const verifier::VerifierSettings& settings);
  // After Run: why the line died, when the talk stopped for it (its
  // problem says it), else empty.
  const std::string& gone_reason() const { return gone_reason_; }

 private:
  enum class Sent { kAll, kHeldBack, kStopped };
  // Sends `command`, unless the talk has stopped; kHeldBack when the port
  // takes none of it for the answer time (flow control holding it back).
  Sent Send(const std::string& command);
  // What comes back until a result code (OK, ERROR), the answer time or
  // the talk's stop.
  std::string Collect();
  // Sends `command` and shows its answer as a note: `label`: answer.
  std::string Exchange(const std::string& label, const std::string& command);
  // The commands in their order, until the talk stops.
  void Talk(const verifier::VerifierSettings& settings);
  enum class Stop { kNone, kCarrier, kGone };
  // Whether the talk has stopped: the line has died, or the carrier has
  // come up (the status asked, which may wait a tick). The first time,
  // what was under way is kept for the problem: `sending` that command,
  // or else the time after the last one sent. Each round of a wait asks
  // it, so it makes no text until the talk stops.
  bool Stopped(const std::string* sending = nullptr);
  // The same for the line's death alone, without a wait.
  bool Gone(const std::string* sending);
  void StopFor(Stop why, const std::string* sending);
  std::string AfterLastSent() const;
  void Add(ModemFinding::Weight weight, const std::string& text);

  platform::PortLine& line_;
  platform::Clock& clock_;
  std::vector<ModemFinding> found_;
  std::string last_sent_;        // the last command sent whole
  platform::LineStatus status_;  // as Stopped last asked it
  Stop stop_ = Stop::kNone;
  std::string stop_when_;    // what was under way when the talk stopped
  std::string gone_reason_;  // why the line died (Stop::kGone)
};

// The answer's lines, empty ones left out, each as visible text in quotes
// ("AT" "OK"); "nothing" for no byte at all.
std::string AnswerText(const std::string& answer);

// Opens the settings' port as the door opens it, holds the talk and closes
// the port again (its settings put back as the door puts them back). The
// line's notices follow as warnings, but for the one that tells of the
// line's death, a problem of the talk already.
std::vector<ModemFinding> AskModem(const verifier::VerifierSettings& settings);

}  // namespace door

#endif  // DOOR_CHECK_MODEM_PROBE_H_
