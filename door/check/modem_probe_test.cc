#include "door/check/modem_probe.h"

#include <algorithm>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "testing/scripted_line.h"
#include "testing/virtual_clock.h"

namespace door {
namespace {

using fakes::ScriptedLine;
using W = ModemFinding::Weight;

// A modem played by the scripted line: each command's answer arrives when
// the command has been sent.
struct Profile {
  const char* what;
  bool carrier = false;
  std::vector<std::pair<std::string, std::string>> answers;  // command, answer
  std::vector<std::string> sent;                             // what must be sent, in order
  std::vector<std::pair<W, std::string>> wanted;             // findings that must be there
};

std::string Findings(const std::vector<ModemFinding>& found) {
  std::string text;
  for (const ModemFinding& f : found)
    text += (f.weight == W::kProblem   ? "problem: "
             : f.weight == W::kWarning ? "warning: "
                                       : "") +
            f.text + "\n";
  return text;
}

TEST(ModemConversationTest, Profiles) {
  const std::string ok = "\r\nOK\r\n";
  const Profile profiles[] = {
      {"answers",
       false,
       {{"ATZ\r", "ATZ\r" + ok},
        {"AT&F S2=128\r", "AT&F S2=128\r" + ok},
        {"AT\r", "AT\r" + ok},
        {"ATI\r", "ATI\r\r\nSimModem 2400\r\n" + ok},
        {"AT&V\r", "AT&V\r\r\nACTIVE PROFILE:\r\nE1 Q0 &C1 &D2\r\n" + ok}},
       {"ATZ\r", "AT&F S2=128\r", "AT\r", "ATI\r", "AT&V\r"},
       {{W::kNote, "MODEMRESET sends \"ATZ\\x0D\", answered \"ATZ\" \"OK\""},
        {W::kNote, "MODEMINIT sends \"AT&F S2=128\\x0D\", answered \"AT&F S2=128\" \"OK\""},
        {W::kNote, "\"AT\\x0D\" is answered OK: the modem hears the port"},
        {W::kNote, "\"ATI\\x0D\": \"SimModem 2400\""},
        {W::kNote, "\"AT&V\\x0D\": \"ACTIVE PROFILE:\""},
        {W::kNote, "\"AT&V\\x0D\": \"E1 Q0 &C1 &D2\""}}},
      {"silent",
       false,
       {},
       {"ATZ\r", "AT&F S2=128\r", "AT\r"},
       {{W::kNote, "MODEMRESET sends \"ATZ\\x0D\", answered nothing"},
        {W::kWarning,
         "\"AT\\x0D\" had no answer in 2 s: usually the port's rate is not one the "
         "modem takes (LOCKBAUD)"}}},
      {"echo, no result codes",
       false,
       {{"ATZ\r", "ATZ\r"}, {"AT&F S2=128\r", "AT&F S2=128\r"}, {"AT\r", "AT\r"}},
       {"ATZ\r", "AT&F S2=128\r", "AT\r"},
       {{W::kWarning,
         "\"AT\\x0D\" came back as its own echo only, with no OK in 2 s: the modem "
         "is in quiet mode (Q1)"}}},
      {"noise at a wrong rate",
       false,
       {{"AT\r", "\x01\x7F\x0F"}},
       {"ATZ\r", "AT&F S2=128\r", "AT\r"},
       {{W::kWarning, "\"AT\\x0D\" was answered \"\\x01\\x7F\\x0F\""}}},
      {"ERROR to AT&V",
       false,
       {{"AT\r", ok}, {"ATI\r", "\r\n1.0\r\n" + ok}, {"AT&V\r", "\r\nERROR\r\n"}},
       {"ATZ\r", "AT&F S2=128\r", "AT\r", "ATI\r", "AT&V\r"},
       {{W::kNote, "\"ATI\\x0D\": \"1.0\""},
        {W::kNote, "\"AT&V\\x0D\" is answered ERROR: the modem has no such command"}}},
      {"carrier held high",
       true,
       {},
       {},
       {{W::kProblem,
         "the carrier is up before anything is sent: a caller is on line, or the "
         "modem is not at &C1; nothing is sent to it"}}},
  };
  for (const Profile& p : profiles) {
    SCOPED_TRACE(p.what);
    fakes::VirtualClock clock;
    ScriptedLine line(&clock);
    line.SetCarrier(p.carrier);
    for (const auto& [command, answer] : p.answers) {
      const std::string bytes = answer;
      line.OnSent(command, [bytes](ScriptedLine& l) { l.Arrive(bytes); });
    }
    ASSERT_TRUE(line.Open());
    verifier::VerifierSettings settings;
    settings.MODEMRESET = "ATZ";
    settings.MODEMINIT = "AT&F S2=128";
    const double start = clock.Elapsed();
    const std::vector<ModemFinding> found = ModemConversation(line, clock).Run(settings);
    const std::string text = Findings(found);
    std::string sent;
    for (const std::string& command : p.sent) sent += command;
    EXPECT_EQ(line.sent(), sent) << text;
    for (const auto& [weight, wanted] : p.wanted) {
      bool there = false;
      for (const ModemFinding& f : found)
        there = there || (f.weight == weight && f.text.rfind(wanted, 0) == 0);
      EXPECT_TRUE(there) << wanted << "\nin\n" << text;
    }
    // Each command waits for its answer at most the answer time.
    EXPECT_LE(clock.Elapsed() - start, (p.sent.size() + 1) * ModemConversation::kAnswerSeconds)
        << text;
    EXPECT_TRUE(line.is_open());
  }
}

// The talk with a modem that answers OK to each command until `event_on`
// is sent (empty: at the second poll, after the first look), when `then`
// happens: what was sent, what was found, how long it took and the reason
// the line gave for going, if it went.
struct MidwayTalk {
  std::string sent;
  std::vector<ModemFinding> found;
  std::string text;
  double seconds = 0;
  std::string gone_reason;
};

MidwayTalk TalkUntil(const std::string& event_on, const ScriptedLine::Action& then) {
  const std::string ok = "\r\nOK\r\n";
  fakes::VirtualClock clock;
  ScriptedLine line(&clock);
  line.SetCarrier(false);
  if (event_on.empty()) line.OnPoll(2, then);
  for (const std::string command : {"ATZ\r", "AT&F S2=128\r", "AT\r", "ATI\r", "AT&V\r"}) {
    if (command == event_on) {
      line.OnSent(command, then);
      break;
    }
    line.OnSent(command, [ok](ScriptedLine& l) { l.Arrive(ok); });
  }
  MidwayTalk talk;
  EXPECT_TRUE(line.Open());
  verifier::VerifierSettings settings;
  settings.MODEMRESET = "ATZ";
  settings.MODEMINIT = "AT&F S2=128";
  const double start = clock.Elapsed();
  ModemConversation conversation(line, clock);
  talk.found = conversation.Run(settings);
  talk.seconds = clock.Elapsed() - start;
  talk.sent = line.sent();
  talk.text = Findings(talk.found);
  talk.gone_reason = conversation.gone_reason();
  return talk;
}

// A call that comes in while the modem is asked: the carrier is looked at
// before every command, while each answer is awaited and while a command
// is held back, and the talk stops, as a problem, the moment it is up.
TEST(ModemConversationTest, ACarrierThatComesUpMidwayStopsTheTalk) {
  const std::string ok = "\r\nOK\r\n";
  using Action = ScriptedLine::Action;
  struct Case {
    const char* what;
    std::string rises_on;  // the command after which the carrier comes up
                           // (empty: at the second poll, after the first look)
    Action then;           // what the modem does then
    std::string sent;      // everything sent, and nothing after
    std::string wanted;    // the last finding, a problem
  };
  const auto answered_then_carrier = [ok](ScriptedLine& l) {
    l.Arrive(ok);
    l.SetCarrier(true);
  };
  const std::string init = "AT&F S2=128\r";
  const Case cases[] = {
      {"before ATZ", "", [](ScriptedLine& l) { l.SetCarrier(true); }, "",
       "the carrier came up before anything was sent"},
      {"as ATZ is answered", "ATZ\r",
       [ok](ScriptedLine& l) {
         l.Arrive("ATZ\r");
         l.SetCarrier(true);
         l.Arrive(ok);
       },
       "ATZ\r", "the carrier came up after \"ATZ\\x0D\" was sent"},
      {"after MODEMINIT", init, answered_then_carrier, "ATZ\r" + init,
       "the carrier came up after \"AT&F S2=128\\x0D\" was sent"},
      {"after AT", "AT\r", answered_then_carrier, "ATZ\r" + init + "AT\r",
       "the carrier came up after \"AT\\x0D\" was sent"},
      {"after ATI", "ATI\r", answered_then_carrier, "ATZ\r" + init + "AT\rATI\r",
       "the carrier came up after \"ATI\\x0D\" was sent"},
      {"while AT&V is answered", "AT&V\r",
       [](ScriptedLine& l) {
         l.Arrive("AT&V\r\r\nACTIVE");
         l.SetCarrier(true);
       },
       "ATZ\r" + init + "AT\rATI\rAT&V\r", "the carrier came up after \"AT&V\\x0D\" was sent"},
      {"while MODEMINIT is held back", "ATZ\r",
       [ok](ScriptedLine& l) {
         l.Arrive(ok);
         l.RefuseBytes(-1);
         l.AtTime(l.Now() + 0.5, [](ScriptedLine& m) { m.SetCarrier(true); });
       },
       "ATZ\r", "the carrier came up while \"AT&F S2=128\\x0D\" was sent"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const MidwayTalk talk = TalkUntil(c.rises_on, c.then);
    const std::vector<ModemFinding>& found = talk.found;
    const std::string& text = talk.text;
    EXPECT_EQ(talk.sent, c.sent) << text;
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found.back().weight, W::kProblem) << text;
    EXPECT_EQ(found.back().text,
              std::string(c.wanted) +
                  ": a call has come in, or the modem raises the carrier by itself (not at "
                  "&C1); nothing more is sent to it")
        << text;
    EXPECT_EQ(text.find("took no byte"), std::string::npos) << text;
    // It stops then, not when an answer's wait or a held-back command's
    // bound runs out (the modem answers at once here).
    EXPECT_LT(talk.seconds, ModemConversation::kAnswerSeconds / 2) << text;
  }
}

// A line that dies while the modem is asked (the server stops reading,
// breaks the protocol, closes): a problem with its reason, last, and the
// talk stops then, nothing more offered to the line and no answer awaited.
TEST(ModemConversationTest, ALineThatDiesMidwayIsAProblemAndStopsTheTalk) {
  const std::string ok = "\r\nOK\r\n";
  const std::string init = "AT&F S2=128\r";
  using Action = ScriptedLine::Action;
  const auto dies = [](const char* reason) { return [reason](ScriptedLine& l) { l.Die(reason); }; };
  struct Case {
    const char* what;
    std::string dies_on;  // the command after which the line dies
                          // (empty: at the second poll, after the first look)
    Action then;
    std::string sent;      // everything offered to the line
    std::string wanted;    // the last finding, a problem
    std::string answered;  // a note that must be there, or empty
  };
  const Case cases[] = {
      {"before ATZ", "", dies("the server closed the connection"), "",
       "the line went dead before anything was sent: the server closed the connection", ""},
      {"as ATZ is answered", "ATZ\r", dies("the server does not read its connection"), "ATZ\r",
       "the line went dead after \"ATZ\\x0D\" was sent: the server does not read its "
       "connection",
       ""},
      {"after MODEMINIT's answer", init,
       [ok](ScriptedLine& l) {
         l.Arrive(ok);
         l.Die("the server broke the Telnet protocol");
       },
       "ATZ\r" + init,
       "the line went dead after \"AT&F S2=128\\x0D\" was sent: the server broke the Telnet "
       "protocol",
       "MODEMINIT sends \"AT&F S2=128\\x0D\", answered \"OK\""},
      {"while MODEMINIT is held back", "ATZ\r",
       [ok](ScriptedLine& l) {
         l.Arrive(ok);
         l.RefuseBytes(-1);
         l.AtTime(l.Now() + 0.5, [](ScriptedLine& m) { m.Die("the device hung up"); });
       },
       "ATZ\r", "the line went dead while \"AT&F S2=128\\x0D\" was sent: the device hung up", ""},
      {"after the last answer", "AT&V\r",
       [ok](ScriptedLine& l) {
         l.Arrive("\r\nE1 Q0\r\n" + ok);
         l.Die("the server closed the connection");
       },
       "ATZ\r" + init + "AT\rATI\rAT&V\r",
       "the line went dead after \"AT&V\\x0D\" was sent: the server closed the connection",
       "\"AT&V\\x0D\": \"E1 Q0\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const MidwayTalk talk = TalkUntil(c.dies_on, c.then);
    const std::vector<ModemFinding>& found = talk.found;
    const std::string& text = talk.text;
    EXPECT_EQ(talk.sent, c.sent) << text;
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found.back().weight, W::kProblem) << text;
    EXPECT_EQ(found.back().text, c.wanted + "; nothing more is sent to it") << text;
    EXPECT_EQ(talk.gone_reason, c.wanted.substr(c.wanted.find(": ") + 2));
    if (!c.answered.empty()) {
      EXPECT_NE(text.find(c.answered + "\n"), std::string::npos) << text;
    }
    // A dead line's silence is no answer of the modem's.
    EXPECT_EQ(text.find("answered nothing"), std::string::npos) << text;
    EXPECT_EQ(text.find("had no answer"), std::string::npos) << text;
    EXPECT_EQ(std::count_if(found.begin(), found.end(),
                            [](const ModemFinding& f) { return f.weight == W::kProblem; }),
              1)
        << text;
    // No wait after it: the modem answers at once here, and a held-back
    // command's bound is not waited out.
    EXPECT_LT(talk.seconds, ModemConversation::kAnswerSeconds / 2) << text;
  }
}

TEST(ModemConversationTest, APortThatTakesNoByteGivesUpInTime) {
  fakes::VirtualClock clock;
  ScriptedLine line(&clock);
  line.SetCarrier(false);
  line.RefuseBytes(-1);
  ASSERT_TRUE(line.Open());
  verifier::VerifierSettings settings;
  const std::vector<ModemFinding> found = ModemConversation(line, clock).Run(settings);
  const std::string text = Findings(found);
  EXPECT_NE(text.find("warning: MODEMINIT: the port took no byte of \"\\x0D\" in 2 s: flow "
                      "control holds it back"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("MODEMRESET is not ATZ: the door sends no reset"), std::string::npos) << text;
  EXPECT_LE(clock.Elapsed(), 3 * ModemConversation::kAnswerSeconds + 1) << text;
}

TEST(ModemConversationTest, AnEndlessAnswerIsBoundedInTimeAndSize) {
  fakes::VirtualClock clock;
  ScriptedLine line(&clock);
  line.SetCarrier(false);
  // Polls a tenth of a millisecond apart: within the answer time more bytes
  // come than an answer keeps.
  line.SetPollStep(0.0001);
  // Noise for ever: a new burst whenever the line is polled.
  for (uint64_t poll = 1; poll < 5000; ++poll)
    line.OnPoll(poll, [](ScriptedLine& l) { l.Arrive(std::string(64, 'x')); });
  ASSERT_TRUE(line.Open());
  verifier::VerifierSettings settings;
  settings.MODEMRESET = "ATZ";
  const std::vector<ModemFinding> found = ModemConversation(line, clock).Run(settings);
  ASSERT_FALSE(found.empty());
  // The answer kept is the bound's bytes, of which the note shows a part
  // and the length.
  EXPECT_NE(found[0].text.find("... (" + std::to_string(ModemConversation::kMaxAnswer) + " bytes)"),
            std::string::npos)
      << found[0].text.substr(0, 300);
  EXPECT_LT(found[0].text.size(), 300u) << "shown in part";
  EXPECT_LE(clock.Elapsed(), 4 * ModemConversation::kAnswerSeconds + 1);
}

TEST(AnswerTextTest, LinesInQuotes) {
  EXPECT_EQ(AnswerText(""), "nothing");
  EXPECT_EQ(AnswerText("\r\n"), "\"\\x0D\\x0A\"");
  EXPECT_EQ(AnswerText("ATZ\r\r\nOK\r\n"), "\"ATZ\" \"OK\"");
  EXPECT_EQ(AnswerText("\r\nCONNECT\x01"), "\"CONNECT\\x01\"");
}

}  // namespace
}  // namespace door
