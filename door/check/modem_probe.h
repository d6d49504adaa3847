// ringhold --check --modem: the modem asked what it makes of the door's
// commands. The port is opened as the door opens it (DEVICE or PORT,
// LOCKBAUD, FLOWCONTROL, the UUCP lock), MODEMRESET and MODEMINIT are sent
// as the door sends them, then AT, ATI and AT&V, and every answer is shown
// as visible text. Nothing is sent while the carrier is up: it is looked at
// before every command, while a command is sent and while its answer is
// awaited, and the talk stops the moment it comes up. Every wait is bounded.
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
  // AT&V, and stops, with a problem last, when the carrier comes up on the
  // way. The line stays open.
  std::vector<ModemFinding> Run(const verifier::VerifierSettings& settings);

 private:
  enum class Sent { kAll, kHeldBack, kCarrier };
  // Sends `command`, unless the carrier is up; kHeldBack when the port
  // takes none of it for the answer time (flow control holding it back).
  Sent Send(const std::string& command);
  // What comes back until a result code (OK, ERROR), the answer time or
  // the carrier.
  std::string Collect();
  // Sends `command` and shows its answer as a note: `label`: answer.
  std::string Exchange(const std::string& label, const std::string& command);
  // The commands in their order, until the carrier comes up.
  void Talk(const verifier::VerifierSettings& settings);
  // Whether the carrier has come up; the first time, what was under way
  // (`when`) is kept for the problem.
  bool CarrierUp(const std::string& when);
  std::string AfterLastSent() const;
  void Add(ModemFinding::Weight weight, const std::string& text);

  platform::PortLine& line_;
  platform::Clock& clock_;
  std::vector<ModemFinding> found_;
  std::string last_sent_;     // the last command sent whole
  std::string carrier_when_;  // not empty once the carrier has come up
};

// The answer's lines, empty ones left out, each as visible text in quotes
// ("AT" "OK"); "nothing" for no byte at all.
std::string AnswerText(const std::string& answer);

// Opens the settings' port as the door opens it, holds the talk and closes
// the port again (its settings put back as the door puts them back).
std::vector<ModemFinding> AskModem(const verifier::VerifierSettings& settings);

}  // namespace door

#endif  // DOOR_CHECK_MODEM_PROBE_H_
