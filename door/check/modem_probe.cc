/*
 * Talks to the modem over the port as the door would open it and turns the answers into weighted
 * findings. AskModem opens the line, lets ModemConversation::Run hold the talk and adds the line's
 * own notices. Run sends nothing while a carrier is up; otherwise Talk sends the reset, the init
 * string, a plain AT and two queries, through Send and Collect. They share stop_: once a carrier
 * or a dead line sets it, it holds until the next Run, nothing more is sent, and Run words the
 * reason as its last finding.
 */
#include "door/check/modem_probe.h"

#include <memory>

#include "door/port_options.h"
#include "line/modem_dialer.h"
#include "platform/real_clock.h"
#include "platform/visible_text.h"

namespace door {

namespace {

using platform::QuotedText;
using Weight = ModemFinding::Weight;
using verifier::SettingName;
using S = verifier::VerifierSettings;

// Splits at CR and LF alike and drops empty lines, so "AT\r\r\nOK\r\n" gives "AT" and "OK". Text
// after the last line end still counts as a line.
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
  // Without a closing CR or LF the last line may still be growing, so a bare "OK" does not end the
  // wait yet.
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

// Each line is quoted by itself. An answer of nothing but line ends has no lines and is quoted
// whole, which keeps it apart from "nothing".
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

// `sending` is set while a command is partly out, and the finding then says "while" it was sent;
// otherwise the last complete command dates the stop.
void ModemConversation::StopFor(Stop why, const std::string* sending) {
  stop_ = why;
  stop_when_ = sending != nullptr ? "while " + QuotedText(*sending) + " was sent" : AfterLastSent();
}

// The first reason to stop stands: after a carrier stop the line is not asked again. gone_reason_
// keeps its text after the talk, and AskModem uses it to find the matching notice.
bool ModemConversation::Gone(const std::string* sending) {
  if (stop_ != Stop::kNone) return true;
  gone_reason_ = line_.GoneReason();
  if (gone_reason_.empty()) return false;
  StopFor(Stop::kGone, sending);
  return true;
}

// Death is tested before the carrier, so a dead line is not reported as a call. The status is kept
// because Collect needs its input_ready.
bool ModemConversation::Stopped(const std::string* sending) {
  if (stop_ != Stop::kNone) return true;
  // The status waits for the line to move on, as the door's polls do; a
  // line that has died has no carrier.
  status_ = line_.Status();
  if (Gone(sending)) return true;
  if (!status_.carrier) return false;
  StopFor(Stop::kCarrier, sending);
  return true;
}

// Hands the bytes over one at a time. kHeldBack means that a single byte was refused for
// kAnswerSeconds; the time starts anew with each byte, so a slow port that keeps moving is not
// given up.
ModemConversation::Sent ModemConversation::Send(const std::string& command) {
  if (Stopped()) return Sent::kStopped;
  for (char c : command) {
    // A dead line would take the rest for nobody.
    if (Gone(&command)) return Sent::kStopped;
    const float start = clock_.TimeOfDay();
    while (!line_.TransmitNoWait(static_cast<uint8_t>(c))) {
      if (platform::SecondsBetween(start, clock_.TimeOfDay()) >= kAnswerSeconds)
        return Sent::kHeldBack;
      if (Stopped(&command)) return Sent::kStopped;
    }
  }
  // Set once the whole command is out, so a command cut short is not named as the last one sent.
  last_sent_ = command;
  return Sent::kAll;
}

// Gathers bytes until a result line, a stop or the end of kAnswerSeconds, which covers the whole
// answer and not each byte. What has come by then is returned, even if it is incomplete.
std::string ModemConversation::Collect() {
  std::string answer;
  const float start = clock_.TimeOfDay();
  while (platform::SecondsBetween(start, clock_.TimeOfDay()) < kAnswerSeconds) {
    if (Stopped()) {
      // A dead line still hands out what had come before it died; taken a
      // status and a byte a round, it waits for nothing.
      bool more = stop_ == Stop::kGone && status_.input_ready;
      while (more && answer.size() < kMaxAnswer && !EndsInResult(answer)) {
        const int byte = line_.Receive();
        if (byte < 0) break;
        answer.push_back(static_cast<char>(byte));
        more = line_.Status().input_ready;
      }
      break;
    }
    // A line with nothing to read waits for news (at most a tick) here.
    const int byte = line_.Receive();
    if (byte < 0) continue;
    // Past kMaxAnswer the bytes are still read but dropped. The answer then no longer changes, so
    // the time or a stop ends the wait.
    if (answer.size() < kMaxAnswer) answer.push_back(static_cast<char>(byte));
    if (EndsInResult(answer)) break;
  }
  return answer;
}

// Sends one of the door's own commands and notes the answer, whatever it is. A held-back port is a
// warning but no stop, so Talk goes on to the next command.
std::string ModemConversation::Exchange(const std::string& label, const std::string& command) {
  const Sent sent = Send(command);
  if (sent == Sent::kStopped) return "";
  if (sent == Sent::kHeldBack) {
    Add(Weight::kWarning, label + ": the port took no byte of " + QuotedText(command) + " in " +
                              Seconds(kAnswerSeconds) +
                              ": flow control holds it back (FLOWCONTROL RTSCTS with CTS "
                              "low: the modem is off, or the cable has no RTS/CTS)");
    return "";
  }
  const std::string answer = Collect();
  // What came before the line died is the modem's; a dead line's silence
  // is not.
  if (stop_ != Stop::kGone || !answer.empty())
    Add(Weight::kNote,
        label + " sends " + QuotedText(command) + ", answered " + AnswerText(answer));
  return answer;
}

// Clears what an earlier talk left behind. At most one of the two closing problems is added, since
// stop_ holds a single reason.
std::vector<ModemFinding> ModemConversation::Run(const verifier::VerifierSettings& settings) {
  found_.clear();
  last_sent_.clear();
  stop_ = Stop::kNone;
  stop_when_.clear();
  gone_reason_.clear();
  if (line_.Status().carrier) {
    Add(Weight::kProblem,
        "the carrier is up before anything is sent: a caller is on line, or the modem is not "
        "at &C1; nothing is sent to it");
    return found_;
  }
  Talk(settings);
  Gone(nullptr);  // a line that died after the last look is dead all the same
  // Last, after what the modem answered before the talk stopped.
  if (stop_ == Stop::kCarrier)
    Add(Weight::kProblem, "the carrier came up " + stop_when_ +
                              ": a call has come in, or the modem raises the carrier by itself "
                              "(not at &C1); nothing more is sent to it");
  if (stop_ == Stop::kGone)
    Add(Weight::kProblem,
        "the line went dead " + stop_when_ + ": " + gone_reason_ + "; nothing more is sent to it");
  return found_;
}

void ModemConversation::Talk(const verifier::VerifierSettings& settings) {
  // Bytes that came before the first command would otherwise be read as its answer.
  line_.PurgeInput();
  const std::string reset = line::ResetCommand(settings.MODEMRESET);
  if (!reset.empty()) {
    Exchange(SettingName(&S::MODEMRESET), reset);
  } else {
    Add(Weight::kNote, SettingName(&S::MODEMRESET) + " is not ATZ: the door sends no reset");
  }
  if (stop_ != Stop::kNone) return;
  Exchange(SettingName(&S::MODEMINIT), line::InitCommand(settings.MODEMINIT));
  if (stop_ != Stop::kNone) return;
  // This plain AT decides whether modem and port understand each other; without an OK to it the
  // queries below are left out.
  const std::string at = "AT\r";
  const Sent sent = Send(at);
  if (sent == Sent::kStopped) return;
  if (sent == Sent::kHeldBack) {
    Add(Weight::kWarning, "the port takes no byte: flow control holds it back");
    return;
  }
  const std::string answer = Collect();
  if (stop_ != Stop::kNone) return;
  // An OK on any line will do, so an echoed AT ahead of it does no harm. The later branches tell
  // silence, a bare echo and other bytes apart.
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
    // Silence from a dead line is no answer, and Run reports the death. A reply that came before
    // it is still noted; the next Send then ends the loop.
    if (stop_ == Stop::kGone && reply.empty()) break;
    const std::string label = QuotedText(command);
    if (HasLine(reply, "ERROR")) {
      Add(Weight::kNote, label + " is answered ERROR: the modem has no such command");
      continue;
    }
    // Its own echo and the closing OK say nothing of the modem.
    std::vector<std::string> lines;
    // The echo has lost its CR in the splitting, so it is put back for the comparison. A reply
    // with lines ATI, 56000 and OK leaves 56000.
    for (const std::string& line : AnswerLines(reply))
      if (line + "\r" != command && line != "OK") lines.push_back(line);
    if (lines.empty()) {
      Add(Weight::kNote, label + " is answered " + AnswerText(reply));
      continue;
    }
    for (const std::string& line : lines) Add(Weight::kNote, label + ": " + QuotedText(line, 120));
  }
}

// The clock is declared before the line and so outlives it. If the port does not open, that
// problem is the whole result.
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
  ModemConversation conversation(*line, clock);
  for (ModemFinding& finding : conversation.Run(settings)) found.push_back(std::move(finding));
  // The line's death is the talk's problem already; its notice would say
  // it twice.
  const std::string told =
      conversation.gone_reason().empty() ? "" : line->Name() + ": " + conversation.gone_reason();
  const auto add_notices = [&found, &line, &told] {
    for (const std::string& notice : line->TakeNotices())
      if (notice != told) found.push_back({Weight::kWarning, notice});
  };
  // Notices are taken before closing and again after it, so those that come up during Close are
  // reported too.
  add_notices();
  line->Close();
  add_notices();
  return found;
}

}  // namespace door
