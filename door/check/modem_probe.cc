#include "door/check/modem_probe.h"

#include <memory>

#include "door/port_options.h"
#include "platform/real_clock.h"
#include "platform/visible_text.h"

namespace door {

namespace {

using platform::QuotedText;
using Weight = ModemFinding::Weight;
using verifier::SettingName;
using S = verifier::VerifierSettings;

// The door's reset command, sent when MODEMRESET is ATZ.
constexpr char kReset[] = "ATZ\r";

std::vector<std::string> AnswerLines(const std::string& answer) {
  std::vector<std::string> lines(1);
  for (char c : answer) {
    if (c == '\r' || c == '\n') {
      if (!lines.back().empty()) lines.emplace_back();
    } else {
      lines.back().push_back(c);
    }
  }
  if (lines.back().empty()) lines.pop_back();
  return lines;
}

// Whether the answer ends in a whole result line the modem ends a command
// with.
bool EndsInResult(const std::string& answer) {
  if (answer.empty() || (answer.back() != '\r' && answer.back() != '\n')) return false;
  const std::vector<std::string> lines = AnswerLines(answer);
  return !lines.empty() && (lines.back() == "OK" || lines.back() == "ERROR");
}

bool HasLine(const std::string& answer, const std::string& wanted) {
  for (const std::string& line : AnswerLines(answer))
    if (line == wanted) return true;
  return false;
}

std::string Seconds(float seconds) {
  return std::to_string(static_cast<int>(seconds)) + " s";
}

}  // namespace

std::string AnswerText(const std::string& answer) {
  if (answer.empty()) return "nothing";
  std::string text;
  for (const std::string& line : AnswerLines(answer)) {
    if (!text.empty()) text += " ";
    text += QuotedText(line, 120);
  }
  return text.empty() ? QuotedText(answer) : text;
}

void ModemConversation::Add(Weight weight, const std::string& text) {
  found_.push_back({weight, text});
}

std::string ModemConversation::AfterLastSent() const {
  return last_sent_.empty() ? "before anything was sent"
                            : "after " + QuotedText(last_sent_) + " was sent";
}

bool ModemConversation::CarrierUp(const std::string& when) {
  if (carrier_when_.empty() && line_.Status().carrier) carrier_when_ = when;
  return !carrier_when_.empty();
}

ModemConversation::Sent ModemConversation::Send(const std::string& command) {
  if (CarrierUp(AfterLastSent())) return Sent::kCarrier;
  for (char c : command) {
    const float start = clock_.TimeOfDay();
    while (!line_.TransmitNoWait(static_cast<uint8_t>(c))) {
      if (platform::SecondsBetween(start, clock_.TimeOfDay()) >= kAnswerSeconds)
        return Sent::kHeldBack;
      // The status waits for the line to move on, as the door's polls do.
      if (CarrierUp("while " + QuotedText(command) + " was sent")) return Sent::kCarrier;
    }
  }
  last_sent_ = command;
  return Sent::kAll;
}

std::string ModemConversation::Collect() {
  std::string answer;
  const float start = clock_.TimeOfDay();
  while (platform::SecondsBetween(start, clock_.TimeOfDay()) < kAnswerSeconds) {
    if (CarrierUp(AfterLastSent())) break;
    // A line with nothing to read waits for news (at most a tick) here.
    const int byte = line_.Receive();
    if (byte < 0) continue;
    if (answer.size() < kMaxAnswer) answer.push_back(static_cast<char>(byte));
    if (EndsInResult(answer)) break;
  }
  return answer;
}

std::string ModemConversation::Exchange(const std::string& label, const std::string& command) {
  const Sent sent = Send(command);
  if (sent == Sent::kCarrier) return "";
  if (sent == Sent::kHeldBack) {
    Add(Weight::kWarning, label + ": the port took no byte of " + QuotedText(command) + " in " +
                              Seconds(kAnswerSeconds) +
                              ": flow control holds it back (FLOWCONTROL RTSCTS with CTS "
                              "low: the modem is off, or the cable has no RTS/CTS)");
    return "";
  }
  const std::string answer = Collect();
  Add(Weight::kNote, label + " sends " + QuotedText(command) + ", answered " + AnswerText(answer));
  return answer;
}

std::vector<ModemFinding> ModemConversation::Run(const verifier::VerifierSettings& settings) {
  found_.clear();
  last_sent_.clear();
  carrier_when_.clear();
  if (line_.Status().carrier) {
    Add(Weight::kProblem,
        "the carrier is up before anything is sent: a caller is on line, or the modem is not "
        "at &C1; nothing is sent to it");
    return found_;
  }
  Talk(settings);
  // Last, after what the modem answered before the carrier came up.
  if (!carrier_when_.empty())
    Add(Weight::kProblem, "the carrier came up " + carrier_when_ +
                              ": a call has come in, or the modem raises the carrier by itself "
                              "(not at &C1); nothing more is sent to it");
  return found_;
}

void ModemConversation::Talk(const verifier::VerifierSettings& settings) {
  line_.PurgeInput();
  if (settings.MODEMRESET == "ATZ") {
    Exchange(SettingName(&S::MODEMRESET), kReset);
  } else {
    Add(Weight::kNote, SettingName(&S::MODEMRESET) + " is not ATZ: the door sends no reset");
  }
  if (!carrier_when_.empty()) return;
  Exchange(SettingName(&S::MODEMINIT), settings.MODEMINIT + "\r");
  if (!carrier_when_.empty()) return;
  const std::string at = "AT\r";
  const Sent sent = Send(at);
  if (sent == Sent::kCarrier) return;
  if (sent == Sent::kHeldBack) {
    Add(Weight::kWarning, "the port takes no byte: flow control holds it back");
    return;
  }
  const std::string answer = Collect();
  if (!carrier_when_.empty()) return;
  if (HasLine(answer, "OK")) {
    Add(Weight::kNote, QuotedText(at) + " is answered OK: the modem hears the port");
  } else if (answer.empty()) {
    Add(Weight::kWarning,
        QuotedText(at) + " had no answer in " + Seconds(kAnswerSeconds) +
            ": usually the port's rate is not one the modem takes (LOCKBAUD), flow control "
            "holds the bytes back (FLOWCONTROL, the cable's RTS/CTS), the modem is off or on "
            "another port, or it is quiet (Q1) with its echo off (E0)");
    return;
  } else if (AnswerLines(answer) == std::vector<std::string>{"AT"}) {
    Add(Weight::kWarning, QuotedText(at) + " came back as its own echo only, with no OK in " +
                              Seconds(kAnswerSeconds) +
                              ": the modem is in quiet mode (Q1), or the line echoes what is "
                              "sent (no modem behind it)");
    return;
  } else {
    Add(Weight::kWarning, QuotedText(at) + " was answered " + AnswerText(answer) + ", not OK, in " +
                              Seconds(kAnswerSeconds) +
                              ": bytes like these usually mean the port's rate or format is "
                              "not the modem's (LOCKBAUD), or flow control (FLOWCONTROL)");
    return;
  }
  for (const char* command : {"ATI\r", "AT&V\r"}) {
    if (Send(command) != Sent::kAll) break;
    const std::string reply = Collect();
    const std::string label = QuotedText(command);
    if (HasLine(reply, "ERROR")) {
      Add(Weight::kNote, label + " is answered ERROR: the modem has no such command");
      continue;
    }
    // Its own echo and the closing OK say nothing of the modem.
    std::vector<std::string> lines;
    for (const std::string& line : AnswerLines(reply))
      if (line + "\r" != command && line != "OK") lines.push_back(line);
    if (lines.empty()) {
      Add(Weight::kNote, label + " is answered " + AnswerText(reply));
      continue;
    }
    for (const std::string& line : lines) Add(Weight::kNote, label + ": " + QuotedText(line, 120));
  }
}

std::vector<ModemFinding> AskModem(const verifier::VerifierSettings& settings) {
  platform::RealClock clock;
  const std::unique_ptr<platform::PortLine> line = MakePortLine(settings, clock);
  if (!line->Open())
    return {{Weight::kProblem, "the port does not open: " + line->FailureReason()}};
  std::vector<ModemFinding> found = {
      {Weight::kNote,
       "the port is opened as the door opens it, at " +
           (settings.LOCKBAUD != 0
                ? std::to_string(settings.LOCKBAUD) + " bit/s (" + SettingName(&S::LOCKBAUD) + ")"
                : "the rate it has (" + SettingName(&S::LOCKBAUD) + " 0)")}};
  for (ModemFinding& finding : ModemConversation(*line, clock).Run(settings))
    found.push_back(std::move(finding));
  for (const std::string& notice : line->TakeNotices()) found.push_back({Weight::kWarning, notice});
  line->Close();
  for (const std::string& notice : line->TakeNotices()) found.push_back({Weight::kWarning, notice});
  return found;
}

}  // namespace door
