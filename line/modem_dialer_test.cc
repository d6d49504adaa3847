#include "line/modem_dialer.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "line/dial_plan.h"
#include "line/line_console.h"
#include "testing/fake_run_endings.h"
#include "testing/scripted_node.h"

namespace line {
namespace {

using fakes::ScriptedLine;
using Ending = fakes::FakeRunEndings::Ending;

// The dialler on a scripted line, with the caller connected and keys typed.
struct Bench : fakes::ScriptedNode {
  explicit Bench(platform::LocalDateTime start = {2024, 12, 21, 14, 5, 0, 0})
      : fakes::ScriptedNode(start), console(port, clock, screen, endings) {
    plan.dialPrefix = "ATDT";
    plan.modemInit = "ATS0=0";
    plan.modemReset = "ATZ";
    plan.offHook = "ATH1";
    plan.onHook = "ATH0";
    plan.waitTime = 2;
    plan.maxAttempts = 3;
    plan.modemTimeout = 30;
    plan.callerName = "John Doe";
    plan.connectionSpeed = 2400;
    plan.speedCode = 0xA3;
    plan.number = DialNumber::OfField(1, "5550142", true);
    port.Initialize();
    console.set_line_open(true);
    console.set_remote_logon(true);
    console.set_inactivity_limit(60);
  }

  ModemDialer Dialer() { return ModemDialer(console, port, clock, screen, endings, plan); }

  // The modem answers the `attempt`-th dial command after `delay` seconds.
  void AnswerOnAttempt(int attempt, double delay = 12) {
    const std::string command = plan.dialPrefix + plan.number.dialed() + plan.modemSuffix + "\r";
    line->OnSent(command, [this, attempt, delay](ScriptedLine& l) {
      if (attempt > 1) {
        AnswerOnAttempt(attempt - 1, delay);
        return;
      }
      l.AtTime(l.Now() + delay, [](ScriptedLine& m) {
        m.SetCarrier(true);
        m.Arrive("CONNECT 2400\r\n");
      });
    });
  }

  // Everything sent after the first "Click!", with the line's control
  // events in between: the modem's side of the callback.
  std::string ModemTrace() const {
    std::string trace;
    bool after_click = false;
    std::string text;
    for (const fakes::FossilCall& call : calls.calls()) {
      const uint8_t function = call.ax >> 8;
      if (function == 0x0B) {
        text.push_back(static_cast<char>(call.ax & 0xFF));
        if (!after_click && text.ends_with("Click!")) {
          after_click = true;
          text.clear();
        }
        continue;
      }
      if (!after_click) continue;
      std::string event;
      if (call.ax == 0x0600) event = "[DTR low]";
      if (call.ax == 0x0601) event = "[DTR high]";
      if (function == 0x00) event = "[rate " + std::to_string(call.ax & 0xFF) + "]";
      if (event.empty()) continue;
      trace += text + event;
      text.clear();
    }
    return trace + text;
  }

  fakes::FakeRunEndings endings;
  LineConsole console;
  DialPlan plan;
};

size_t Count(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

TEST(ModemDialerTest, ProgressNumbers) {
  struct Case {
    int64_t value;
    const char* text;
  } cases[] = {{0, " 0"},
               {1, " 1"},
               {2400, " 2400"},
               {-1, "-1"},
               {-32768, "-32768"},
               {115200, " 115200"},
               {4294967295, " 4294967295"}};
  for (const Case& c : cases) EXPECT_EQ(ProgressNumber(c.value), c.text);
}

TEST(ModemDialerTest, DialCommandCarriesOnlyWhatADialStringHolds) {
  struct Case {
    std::string number, dialed;
  } cases[] = {
      {"5550142", "5550142"},
      {"(703) 555-01", "70355501"},
      {";S0=1&W", "01"},           // no return to command mode, no stored profile
      {"555\rAT&F&W", "555"},      // no second command for the modem
      {"5550142;ATH", "5550142"},  // nor after the number
      {std::string("5550142\0\0\0\0\0", 12), "5550142"},
      {"555\x7F\x1B"
       "0142",
       "5550142"},
      {"*70,5550142#", "*70,5550142#"},  // what a dial string holds stays
      {"5550142,,9\x84", "5550142,,9"},
      {"1-800-FLOWERS", "1800"},
      // Every edge byte: the dial form leaves it out, the progress line
      // shows it as it is.
      {std::string("5\0"
                   "5\r5\n0\\1\x1B"
                   "4\x7F"
                   "2",
                   13),
       "5550142"},
      {"\x80"
       "5\x9B"
       "5\xA0"
       "5\xFF",
       "555"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DialableNumber(c.number), c.dialed) << testing::PrintToString(c.number);
    Bench bench;
    bench.plan.number = DialNumber::OfField(1, c.number, true);
    bench.plan.maxAttempts = 1;
    bench.plan.modemTimeout = 0;
    ModemDialer dialer = bench.Dialer();
    dialer.DialLoop();
    EXPECT_EQ(Count(bench.line->sent(), "ATDT" + c.dialed + "\r"), 1u);
    EXPECT_EQ(Count(bench.line->sent(), "\r"), 3u);  // hook commands and the dial
    // The progress line shows the field as it is.
    EXPECT_NE(bench.screen.all_text().find("Calling John Doe at " + c.number), std::string::npos);
  }
}

// A bare dial command would only take the line off hook: a number with no
// digit left is not dialled, and the screen says which field it was. Nor
// is a number the host's door file held in more than the field's room: the
// field holds only its first characters, digits or not.
TEST(ModemDialerTest, NumberWithoutADigitOrThatDidNotFitIsNotDialled) {
  const std::string no_digit = "No digit to dial in the caller's phone 2 field - not dialled.";
  struct Case {
    std::string number;
    bool fits;
    std::string line;
  } cases[] = {
      {"&F&W;ATH;&W", true, no_digit},
      {"*#,", true, no_digit},
      {std::string("ATZ\0\0\0\0\0\0\0\0\0", 12), true, no_digit},
      {"", true, no_digit},
      {"44207946", false, "The caller's phone 2 did not fit its 12 characters - not dialled."},
  };
  for (const Case& c : cases) {
    Bench bench;
    bench.plan.number = DialNumber::OfField(2, c.number, c.fits);
    bench.line->TypeKeys("\r");
    ModemDialer dialer = bench.Dialer();
    EXPECT_FALSE(dialer.RunCallback()) << testing::PrintToString(c.number);
    EXPECT_EQ(dialer.attempts(), 0);
    EXPECT_EQ(bench.ModemTrace(),
              "[DTR low][DTR high]ATH1\r\nATH0\r\n[DTR low][DTR high][rate 163]ATZ\rATS0=0\r");
    EXPECT_EQ(bench.screen.since_clear(),
              "Initializing Modem using  2400 baud.\r\n" + c.line + "\r\n");
  }
}

TEST(ModemDialerTest, CallbackConnectingAtTheSecondAttempt) {
  Bench bench;
  bench.line->TypeKeys("\r");
  bench.AnswerOnAttempt(2);
  ModemDialer dialer = bench.Dialer();
  EXPECT_TRUE(dialer.RunCallback());
  EXPECT_EQ(dialer.attempts(), 2);

  const std::string sent = bench.line->sent();
  EXPECT_TRUE(
      sent.starts_with("\r\nEverything looks good on this end.  Prepare for an incoming call\r\n"
                       "to your system.  If your modem will not auto-answer then use an ATA\r\n"
                       "and hit your <ENTER> key....\r\n\r\n"
                       "When you are ready to start, Press <ENTER>.\r\r\n\r\nClick!"))
      << sent;
  // Init, reset and dial commands end in CR alone, the hook commands in CR LF.
  EXPECT_EQ(bench.ModemTrace(),
            "[DTR low][DTR high]ATH1\r\nATH0\r\n[DTR low][DTR high]"
            "[rate 163]ATZ\rATS0=0\r"
            "[DTR low][DTR high]ATDT5550142\r"
            "[DTR low][DTR high]ATH1\r\nATH0\r\n[DTR low][DTR high]"
            "[DTR low][DTR high]ATDT5550142\r");
  // The progress lines, after the window was cleared.
  EXPECT_EQ(bench.screen.since_clear(),
            "Initializing Modem using  2400 baud.\r\n"
            "Calling John Doe at 5550142\r\nAttempt # 1\r\n"
            "Calling John Doe at 5550142\r\nAttempt # 2\r\n");
}

TEST(ModemDialerTest, CommandBytesFollowTheSettings) {
  struct Case {
    const char* name;
    std::string reset, init, prefix, suffix;
    int16_t wait;
    std::string trace;
  } cases[] = {
      {"reset in any case", "ATZ", "AT&F", "ATDT", "", 0,
       "[DTR low][DTR high]ATH1\r\nATH0\r\n[DTR low][DTR high][rate 163]ATZ\rAT&F\r"
       "[DTR low][DTR high]ATDT5550142\r"},
      {"another reset command is not sent", "ATZ0", "AT&F", "ATDP", ";", 1,
       "[DTR low][DTR high]ATH1\r\nATH0\r\n[DTR low][DTR high][rate 163]AT&F\r"
       "[DTR low][DTR high]ATDP5550142;\r"},
      {"empty init still sends a CR", "", "", "", "", 0,
       "[DTR low][DTR high]ATH1\r\nATH0\r\n[DTR low][DTR high][rate 163]\r"
       "[DTR low][DTR high]5550142\r"},
  };
  for (const Case& c : cases) {
    Bench bench;
    bench.plan.modemReset = c.reset;
    bench.plan.modemInit = c.init;
    bench.plan.dialPrefix = c.prefix;
    bench.plan.modemSuffix = c.suffix;
    bench.plan.waitTime = c.wait;
    bench.plan.maxAttempts = 1;
    bench.line->TypeKeys("\r");
    bench.AnswerOnAttempt(1, 1);
    EXPECT_TRUE(bench.Dialer().RunCallback()) << c.name;
    EXPECT_EQ(bench.ModemTrace(), c.trace) << c.name;
  }
}

// WaitSeconds counts 18 tick changes a second, so n seconds last at least
// 18n - 1 tick periods of 1/18.2 s: 1.92 s for 2, 4.88 s for 5.

// Virtual seconds between the first byte of `first` and the first byte of
// `second` going out.
double SecondsBetweenSends(const fakes::RecordingDriver& calls, const std::string& first,
                           const std::string& second) {
  std::string text;
  double first_at = -1;
  for (const fakes::FossilCall& call : calls.calls()) {
    if ((call.ax >> 8) != 0x0B) continue;
    text.push_back(static_cast<char>(call.ax & 0xFF));
    if (first_at < 0 && text.ends_with(first)) first_at = call.at;
    if (first_at >= 0 && text.ends_with(second)) return call.at - first_at;
  }
  return -1;
}

TEST(ModemDialerTest, HookCycleWaitsWaitTimeBetweenTheCommands) {
  struct Case {
    int16_t wait;
    double at_least, below;
  } cases[] = {{0, 0, 0.05}, {-3, 0, 0.05}, {2, 1.92, 2.05}, {5, 4.88, 5.05}};
  for (const Case& c : cases) {
    Bench bench;
    bench.plan.waitTime = c.wait;
    ModemDialer dialer = bench.Dialer();
    dialer.HookCycle();
    const double gap = SecondsBetweenSends(bench.calls, "ATH1\r\n", "ATH0\r\n");
    EXPECT_GE(gap, c.at_least) << c.wait;
    EXPECT_LT(gap, c.below) << c.wait;
  }
}

TEST(ModemDialerTest, NoAttemptsMeansNoDialling) {
  for (int16_t attempts : {int16_t{0}, int16_t{-1}}) {
    Bench bench;
    bench.plan.maxAttempts = attempts;
    bench.line->TypeKeys("\r");
    ModemDialer dialer = bench.Dialer();
    EXPECT_FALSE(dialer.RunCallback());
    EXPECT_EQ(dialer.attempts(), 0);
    EXPECT_EQ(bench.ModemTrace(),
              "[DTR low][DTR high]ATH1\r\nATH0\r\n[DTR low][DTR high][rate 163]ATZ\rATS0=0\r");
  }
}

TEST(ModemDialerTest, AllAttemptsWithoutCarrier) {
  Bench bench;
  bench.line->TypeKeys("\r");
  ModemDialer dialer = bench.Dialer();
  EXPECT_FALSE(dialer.RunCallback());
  EXPECT_EQ(dialer.attempts(), 3);
  std::string dials = bench.ModemTrace();
  size_t count = 0;
  for (size_t at = dials.find("ATDT5550142\r"); at != std::string::npos;
       at = dials.find("ATDT5550142\r", at + 1))
    ++count;
  EXPECT_EQ(count, 3u);
  EXPECT_TRUE(
      dials.ends_with("ATDT5550142\r[DTR low][DTR high]ATH1\r\nATH0\r\n[DTR low][DTR high]"));
}

// The wait ends once the elapsed time exceeds the limit: a poll that falls
// exactly at the limit still counts.
TEST(ModemDialerTest, WaitForCarrierEndsAfterTheLimitNotAtIt) {
  struct Case {
    double carrier_after;  // seconds after the wait began
    float timeout;
    bool connected;
  } cases[] = {
      {2.5, 2, true},   // the poll at exactly 2 s elapsed goes on to look
      {3.0, 2, false},  // no poll after 2.5 s
      {0.5, 0, true},   // the first poll happens before the time has moved
      {1.0, 0, false},
  };
  for (const Case& c : cases) {
    Bench bench;
    bench.line->SetCarrier(false);
    bench.line->SetPollStep(0.5);
    bench.plan.modemTimeout = c.timeout;
    bench.line->AtTime(bench.clock.Elapsed() + c.carrier_after,
                       [](ScriptedLine& l) { l.SetCarrier(true); });
    ModemDialer dialer = bench.Dialer();
    const double began = bench.clock.Elapsed();
    dialer.WaitForCarrier();
    EXPECT_EQ(dialer.connected(), c.connected) << c.carrier_after << " " << c.timeout;
    if (c.connected) {
      // The two-second pause after the carrier came.
      EXPECT_GE(bench.clock.Elapsed() - began, c.carrier_after + 1.92);
    }
  }
}

TEST(ModemDialerTest, WaitForCarrierAcrossMidnightEndsAfterItsTime) {
  Bench bench({2024, 12, 31, 23, 59, 50, 0});
  bench.line->SetCarrier(false);
  bench.plan.modemTimeout = 30;
  bench.line->AtTime(bench.clock.Elapsed() + 600,
                     [](ScriptedLine&) { throw std::runtime_error("the wait did not end"); });
  ModemDialer dialer = bench.Dialer();
  const double began = bench.clock.Elapsed();
  dialer.WaitForCarrier();
  EXPECT_FALSE(dialer.connected());
  EXPECT_GT(bench.clock.Elapsed() - began, 30);
  EXPECT_LT(bench.clock.Elapsed() - began, 30.1);
}

TEST(ModemDialerTest, LocalLogonShowsSpeedZeroAndRunsAt2400) {
  Bench bench;
  bench.plan.connectionSpeed = 0;
  bench.plan.speedCode = 0xA3;
  bench.console.set_remote_logon(false);
  bench.plan.maxAttempts = 0;
  bench.line->TypeKeys("\r");
  bench.Dialer().RunCallback();
  EXPECT_EQ(bench.screen.since_clear(), "Initializing Modem using  0 baud.\r\n");
  EXPECT_EQ(bench.line->line_controls(), std::vector<uint8_t>{0xA3});
}

// A line whose carrier stays up through the hang-up (a modem that ignores
// DTR, a pseudo-terminal) ends the run before the modem is prepared or
// anything is dialled: the caller is still on the first call.
TEST(ModemDialerTest, CarrierThatStaysUpAfterTheHangUpEndsTheRun) {
  Bench bench;
  bench.line->SetHangUpOnDtrLow(false);
  bench.line->TypeKeys("\r");
  bench.AnswerOnAttempt(1, 0);
  double hung_up_at = -1;
  bench.line->OnSent("ATH0\r\n", [&](ScriptedLine& l) { hung_up_at = l.Now(); });
  try {
    bench.Dialer().RunCallback();
    ADD_FAILURE() << "the run should have ended";
  } catch (const fakes::FakeRunEndings::Ended& ended) {
    EXPECT_EQ(ended.ending, Ending::kNoHangUp);
  }
  EXPECT_EQ(bench.ModemTrace(), "[DTR low][DTR high]ATH1\r\nATH0\r\n[DTR low][DTR high]");
  EXPECT_TRUE(bench.line->line_controls().empty());
  // It waited the bound for the drop after the hang-up's last second.
  EXPECT_GE(bench.clock.Elapsed() - hung_up_at, 1.9 + ModemDialer::kHangUpSeconds);
  EXPECT_LT(bench.clock.Elapsed() - hung_up_at, 2.1 + ModemDialer::kHangUpSeconds);
}

TEST(ModemDialerTest, CarrierDroppedWaitsForALateReportWithinItsBound) {
  struct Case {
    double drop_after;  // seconds after the check began; < 0: never
    bool dropped;
  } cases[] = {{0, true}, {4.5, true}, {5.5, false}, {-1, false}};
  for (const Case& c : cases) {
    Bench bench;
    if (c.drop_after >= 0)
      bench.line->AtTime(bench.clock.Elapsed() + c.drop_after,
                         [](ScriptedLine& l) { l.SetCarrier(false); });
    EXPECT_EQ(bench.Dialer().CarrierDropped(), c.dropped) << c.drop_after;
  }
}

TEST(ModemDialerTest, EndingsWhileTheCallerIsStillOnLine) {
  // Inactivity at the Enter prompt.
  {
    Bench bench;
    try {
      bench.Dialer().RunCallback();
      ADD_FAILURE() << "the run should have ended";
    } catch (const fakes::FakeRunEndings::Ended& ended) {
      EXPECT_EQ(ended.ending, Ending::kInactivity);
    }
    EXPECT_EQ(bench.endings.endings, std::vector<Ending>{Ending::kInactivity});
    EXPECT_EQ(bench.line->sent().find("ATH1"), std::string::npos);
  }
  // The carrier drops while the lead-in text drains.
  {
    Bench bench;
    bench.line->OnSent("Prepare for", [](ScriptedLine& l) { l.SetCarrier(false); });
    try {
      bench.Dialer().RunCallback();
      ADD_FAILURE() << "the run should have ended";
    } catch (const fakes::FakeRunEndings::Ended& ended) {
      EXPECT_EQ(ended.ending, Ending::kLostCarrier);
    }
    EXPECT_EQ(bench.endings.endings, std::vector<Ending>{Ending::kLostCarrier});
  }
}

}  // namespace
}  // namespace line
