#include "verifier/verifier.h"

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "platform/stop_request.h"
#include "testing/recording_system_log.h"
#include "testing/run_scenario.h"
#include "verifier/drop_file.h"

namespace verifier {
namespace {

using fakes::ScreenEvent;

const std::string kFrame(48, '%');
const std::string kSettings =
    "% Ringhold settings\r\n"
    "PORT 1\r\n"
    "LOGPATH rh.log\r\n"
    "USERTIMEOUT 60\r\n";
const std::string kAbortMessage = "\a\r\nRinghold is aborting... Please notify the Sysop.\r\n";

std::string HeaderBlock(const std::string& date, const std::string& time) {
  return "\r\n" + kFrame + "\r\n%%% Ringhold v0.50b Log File % " + date + " % " + time +
         " %%%\r\n" + kFrame + "\r\n\r\n";
}

// The screen as it must look up to the settings: cleared, the banner through
// the BIOS path, the window below it.
std::vector<ScreenEvent> StartOfScreen() {
  return {{ScreenEvent::kClearAll, ""},
          {ScreenEvent::kBios,
           "\r\nRinghold v0.50b - Callback Verifier\r\nVerifies new callers by calling them "
           "back\r\n\r\n"},
          {ScreenEvent::kSetWindow, "7-23"}};
}

const std::string kClosingLines = "\r\nThanks for using Ringhold.\r\n\r\n\r\n";

// The system log's lines of a run in `dir`: "DIR: " stands for the node's
// directory as getcwd(3) gives it.
std::vector<fakes::SystemLogLine> SystemLogLines(const fakes::ScratchDir& dir,
                                                 platform::SyslogPriority priority,
                                                 const std::string& text) {
  std::string line = text;
  if (line.starts_with("DIR: "))
    line.replace(0, 3, std::filesystem::canonical(dir.path()).string());
  return {{priority, line}};
}

TEST(RunVerifierTest, MissingSettingsFileEndsWithoutTouchingDriverOrLog) {
  fakes::RunScenario run;
  run.WriteExitInfo(fakes::MakeCaller("John Doe", "pw", "1", "2", 2400));
  EXPECT_EQ(run.Run(), 1);
  // Only the banner's screen writes reached the driver.
  for (const fakes::FossilCall& call : run.calls.calls()) EXPECT_EQ(call.ax >> 8, 0x15);
  EXPECT_EQ(run.line->opens(), 0);
  std::vector<ScreenEvent> screen = StartOfScreen();
  screen.push_back({ScreenEvent::kLine, ""});
  screen.push_back({ScreenEvent::kLine, "Could not open rv.cfg - aborting run."});
  screen.push_back({ScreenEvent::kClearWindow, ""});
  for (const char* line : {"", "Thanks for using Ringhold.", "", ""})
    screen.push_back({ScreenEvent::kLine, line});
  EXPECT_EQ(run.screen.events(), screen);
  // The reason, and, as no log file is known, the two log lines go to the
  // error stream.
  EXPECT_EQ(run.errors.str(),
            "ringhold: could not open rv.cfg: No such file or directory\n"
            "ringhold: log entry not written (no log file is named, LOGPATH is not set): "
            "! 12-21 14:05 - ABORTED       - \n"
            "ringhold: log entry not written (no log file is named, LOGPATH is not set): "
            "  12-21 14:05 - ERR : rv.cfg\n");
  EXPECT_FALSE(run.dir.Exists("rh.log"));
  // No setting can turn the system log's line off yet: it goes, with why.
  EXPECT_EQ(run.system_log.lines(),
            SystemLogLines(run.dir, platform::SyslogPriority::kWarning,
                           "DIR: ABORTED: rv.cfg (No such file or directory)"));
}

TEST(RunVerifierTest, DriverFailureAbortsBeforeTheExchangeRecordIsRead) {
  fakes::RunScenario run;
  run.WriteSettings(kSettings);
  run.line->SetOpens(false, "/dev/ttyS1: No such file or directory");
  // No exitinfo.bbs: had the run looked for it, the ERR line would name it.
  EXPECT_EQ(run.Run(), 1);
  EXPECT_EQ(run.Read("rh.log"), HeaderBlock("12-21", "14:05") +
                                    "! 12-21 14:05 - ABORTED       - \r\n"
                                    "  12-21 14:05 - ERR : NO FOSSIL\r\n");
  const std::string shown = run.screen.all_text();
  EXPECT_NE(shown.find("\r\nVerifies new callers by calling them back\r\n\r\n"
                       "Ringhold could not Initialize FOSSIL driver.\r\n"
                       "/dev/ttyS1: No such file or directory\r\n" +
                       kAbortMessage),
            std::string::npos)
      << shown;
  EXPECT_EQ(run.screen.since_clear(), kClosingLines);
  EXPECT_EQ(run.line->sent(), "");  // nothing reaches a line that did not open
  // The reason the local screen shows goes to the system log too.
  EXPECT_EQ(run.system_log.lines(),
            SystemLogLines(run.dir, platform::SyslogPriority::kWarning,
                           "DIR: ABORTED: NO FOSSIL (/dev/ttyS1: No such file or directory)"));
  // Initialise on PORT 1, release after the abort; from the settings on,
  // every call carries the port (the banner before them goes with port 0).
  EXPECT_EQ(run.calls.Requests(), (std::vector<uint16_t>{0x0400, 0x0500}));
  bool known = false;
  for (const fakes::FossilCall& call : run.calls.calls()) {
    known = known || call.ax == 0x0400;
    EXPECT_EQ(call.dx, known ? 1 : 0);
  }
  EXPECT_EQ(run.errors.str(), "");
}

// SYSLOG NO, in any letter case, keeps the line away; any other value, or
// none, lets it go.
TEST(RunVerifierTest, SyslogNoTurnsTheSystemLogLineOff) {
  struct Case {
    std::string setting;
    bool sent;
  } cases[] = {
      {"SYSLOG NO\r\n", false},
      {"syslog no\r\n", false},
      {"SYSLOG nO\r\n", false},
      {"SYSLOG NO \r\n", true},
      {"SYSLOG OFF\r\n", true},
      {"SYSLOG YES\r\n", true},
      {"SYSLOG \r\n", true},
      {"", true},
      {"SYSLOG NO\r\nSYSLOG yes\r\n", true},  // the last one counts
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    fakes::RunScenario run;
    run.WriteSettings(kSettings + c.setting);
    run.line->SetOpens(false, "/dev/ttyS1: Permission denied");
    EXPECT_EQ(run.Run(), 1);
    EXPECT_EQ(run.system_log.lines().size(), c.sent ? 1u : 0u);
    // The log keeps its lines either way.
    EXPECT_NE(run.Read("rh.log").find("  12-21 14:05 - ERR : NO FOSSIL\r\n"), std::string::npos);
  }
}

// The system log's line is written once the run's log lines are in the
// file, and after the number is registered.
TEST(RunVerifierTest, TheSystemLogLineFollowsTheLogLines) {
  struct ReadingLog : platform::SystemLog {
    explicit ReadingLog(const fakes::ScratchDir& d) : dir(d) {}
    void Write(platform::SyslogPriority, std::string_view text) override {
      lines.push_back(std::string(text));
      log_then = dir.Read("rh.log");
    }
    const fakes::ScratchDir& dir;
    std::vector<std::string> lines;
    std::string log_then;
  };
  fakes::RunScenario run;
  run.WriteSettings(kSettings);
  run.line->SetOpens(false, "/dev/ttyS1: Permission denied");
  ReadingLog log(run.dir);
  int code;
  {
    fakes::ScopedChdir in(run.dir.path());
    code = RunVerifier(run.calls, run.clock, run.screen, run.errors, &log);
  }
  EXPECT_EQ(code, 1);
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.log_then, HeaderBlock("12-21", "14:05") +
                              "! 12-21 14:05 - ABORTED       - \r\n"
                              "  12-21 14:05 - ERR : NO FOSSIL\r\n");
  EXPECT_TRUE(log.lines[0].ends_with(": ABORTED: NO FOSSIL (/dev/ttyS1: Permission denied)"))
      << log.lines[0];
  // Nothing of it on the error stream (which may be the caller's line).
  EXPECT_EQ(run.errors.str(), "");
}

TEST(RunVerifierTest, NoDeviceConfiguredNamesTheReason) {
  fakes::ScratchDir dir;
  dir.Write("rv.cfg", kSettings);
  fakes::VirtualClock clock;
  fakes::RecordingScreen screen;
  platform::LineDriver driver(nullptr, &screen);
  std::ostringstream errors;
  int code;
  {
    fakes::ScopedChdir in(dir.path());
    code = RunVerifier(driver, clock, screen, errors);
  }
  EXPECT_EQ(code, 1);
  EXPECT_NE(screen.all_text().find("Ringhold could not Initialize FOSSIL driver.\r\n"
                                   "no serial device is configured\r\n"),
            std::string::npos);
  EXPECT_NE(dir.Read("rh.log").find("  12-21 14:05 - ERR : NO FOSSIL\r\n"), std::string::npos);
}

TEST(RunVerifierTest, MissingOrShortExchangeFileAborts) {
  for (int size : {-1, 0, 452}) {
    SCOPED_TRACE(size);
    fakes::RunScenario run;
    run.WriteSettings(kSettings);
    if (size >= 0) {
      bbsfiles::ExitInfoRecord record = fakes::MakeCaller("John Doe", "pw", "1", "2", 2400);
      run.dir.Write("exitinfo.bbs",
                    std::string(record.bytes().begin(), record.bytes().begin() + size));
    }
    EXPECT_EQ(run.Run(), 1);
    EXPECT_EQ(run.line->sent(), kAbortMessage);
    EXPECT_EQ(run.Read("rh.log"), HeaderBlock("12-21", "14:05") +
                                      "! 12-21 14:05 - ABORTED       - \r\n"
                                      "  12-21 14:05 - ERR : exitinfo.bbs\r\n");
    // After the start-up cleared the window: the two lines, the abort
    // message through the ANSI path, then the closing lines in a clean window.
    const std::vector<ScreenEvent>& events = run.screen.events();
    ASSERT_GE(events.size(), 9u);
    EXPECT_EQ(std::vector<ScreenEvent>(events.end() - 9, events.end()),
              (std::vector<ScreenEvent>{
                  {ScreenEvent::kClearWindow, ""},
                  {ScreenEvent::kLine, ""},
                  {ScreenEvent::kLine, "Could not open exitinfo.bbs - aborting run."},
                  {ScreenEvent::kAnsi, kAbortMessage},
                  {ScreenEvent::kClearWindow, ""},
                  {ScreenEvent::kLine, ""},
                  {ScreenEvent::kLine, "Thanks for using Ringhold."},
                  {ScreenEvent::kLine, ""},
                  {ScreenEvent::kLine, ""}}));
    // The line is left up for the BBS: released, never hung up.
    EXPECT_EQ(run.calls.Requests().back(), 0x0500);
    EXPECT_TRUE(run.line->dtr_changes().empty());
  }
}

// A LOCALDIAL the door does not know ends the start-up as a bad DROPFILE
// does, right after DROPFILE is found good and before the drop file is
// read: no exitinfo.bbs is here, and the ERR line names the setting.
TEST(RunVerifierTest, UnknownLocalDialAbortsBeforeTheDropFileIsRead) {
  fakes::RunScenario run;
  run.WriteSettings(kSettings + "DROPFILE exitinfo.bbs\r\nLOCALDIAL 10 \r\n");
  EXPECT_EQ(run.Run(), 1);
  EXPECT_EQ(run.line->sent(), kAbortMessage);
  EXPECT_EQ(run.Read("rh.log"), HeaderBlock("12-21", "14:05") +
                                    "! 12-21 14:05 - ABORTED       - \r\n"
                                    "  12-21 14:05 - ERR : LOCALDIAL\r\n");
  const std::string local = "LOCALDIAL \"10 \" is neither 10 nor 11 - aborting run.";
  EXPECT_EQ(run.errors.str(), "ringhold: " + local + "\n");
  const std::vector<std::string>& lines = run.screen.lines();
  ASSERT_GE(lines.size(), 6u);
  EXPECT_EQ(std::vector<std::string>(lines.end() - 6, lines.end() - 4),
            (std::vector<std::string>{"", local}));
  EXPECT_EQ(run.calls.Requests().back(), 0x0500);
  EXPECT_TRUE(run.line->dtr_changes().empty());
}

TEST(RunVerifierTest, CarrierLostRightAfterTheBannerEvenInALocalLogon) {
  fakes::RunScenario run;
  run.WriteSettings(kSettings);
  run.WriteExitInfo(fakes::MakeCaller("John Doe", "pw", "703-555-0142", "", 0));
  run.line->SetCarrier(false);
  EXPECT_EQ(run.Run(), 9);
  EXPECT_EQ(run.line->sent(), "\r\nRinghold v0.50b\r\n\r\n");
  EXPECT_EQ(run.Read("rh.log"),
            HeaderBlock("12-21", "14:05") + "! 12-21 14:05 - LOST CARRIER  - John Doe\r\n");
  const std::vector<ScreenEvent>& events = run.screen.events();
  ASSERT_GE(events.size(), 7u);
  EXPECT_EQ(events[events.size() - 6],
            (ScreenEvent{ScreenEvent::kBios, "Carrier Lost... Aborting."}));
  EXPECT_EQ(run.screen.since_clear(), kClosingLines);
  // Hung up (DTR low a second, then a second's pause), then released.
  const std::vector<uint16_t> requests = run.calls.Requests();
  ASSERT_GE(requests.size(), 4u);
  EXPECT_EQ(requests[0], 0x0400);
  EXPECT_EQ(std::vector<uint16_t>(requests.end() - 3, requests.end()),
            (std::vector<uint16_t>{0x0600, 0x0601, 0x0500}));
}

TEST(RunVerifierTest, StartUpWithCarrierSendsTheBannerAndReadsTheCaller) {
  fakes::RunScenario run;
  run.WriteSettings(kSettings);
  run.WriteExitInfo(fakes::MakeCaller("John Doe", "MySecret", "703-555-0142", "", 2400));
  Verifier verifier(run.calls, run.clock, run.screen, run.errors);
  {
    fakes::ScopedChdir in(run.dir.path());
    StartUp(verifier);
  }
  EXPECT_EQ(run.line->sent(), "\r\nRinghold v0.50b\r\n\r\n");
  EXPECT_EQ(verifier.state.speedCode, 0xA3);
  EXPECT_EQ(verifier.state.expectedPassword, "MYSECRET");
  EXPECT_EQ(verifier.state.CallerName(), "John Doe");
  EXPECT_TRUE(verifier.console.remote_logon());
  EXPECT_EQ(verifier.settings.PORT, 1);
  EXPECT_EQ(verifier.port.port(), 1);
  // One second's wait after the driver opened, then the window was cleared.
  const std::vector<fakes::FossilCall> init = run.calls.CallsOf(0x04);
  ASSERT_EQ(init.size(), 1u);
  EXPECT_FALSE(run.dir.Exists("rh.log"));
  EXPECT_EQ(run.screen.since_clear(), "");
  EXPECT_GE(run.clock.Elapsed() - init[0].at, 17 / 18.2065);
  std::vector<ScreenEvent> screen = StartOfScreen();
  screen.push_back({ScreenEvent::kClearWindow, ""});
  EXPECT_EQ(run.screen.events(), screen);
}

// The start-up's first half leaves the settings read and the driver as it
// was, so that the line they name can be put behind it before StartLine.
TEST(RunVerifierTest, ReadSettingsHasTheSettingsBeforeTheDriverOpens) {
  fakes::RunScenario run;
  run.WriteSettings(kSettings + "SYSNAME1 Board\r\n");
  run.WriteExitInfo(fakes::MakeCaller("John Doe", "pw", "1", "2", 0));
  Verifier verifier(run.calls, run.clock, run.screen, run.errors);
  fakes::ScopedChdir in(run.dir.path());
  ReadSettings(verifier);
  EXPECT_EQ(verifier.settings.SYSNAME1, "Board");
  EXPECT_EQ(verifier.port.port(), 1);
  EXPECT_EQ(run.calls.CallsOf(0x04).size(), 0u);
  EXPECT_EQ(run.line->opens(), 0);
  StartLine(verifier);
  EXPECT_EQ(run.calls.CallsOf(0x04).size(), 1u);
  EXPECT_EQ(run.line->opens(), 1);
  EXPECT_EQ(verifier.state.CallerName(), "John Doe");
}

// The whole run takes the program's step between the halves once, with the
// settings read and before the driver's first port call; without rv.cfg
// the run ends before it.
TEST(RunVerifierTest, TheStepBetweenTheHalvesHasTheSettingsBeforeTheDriverOpens) {
  for (const bool with_settings : {true, false}) {
    SCOPED_TRACE(with_settings ? "rv.cfg" : "no rv.cfg");
    fakes::RunScenario run;
    if (with_settings) run.WriteSettings(kSettings + "SYSNAME1 Board\r\n");
    run.line->SetOpens(false, "no line");
    std::vector<std::string> seen;
    size_t calls_before = 0;
    int code;
    {
      fakes::ScopedChdir in(run.dir.path());
      code = RunVerifier(run.calls, run.clock, run.screen, run.errors, nullptr,
                         [&](const VerifierSettings& settings) {
                           seen.push_back(settings.SYSNAME1);
                           calls_before = run.calls.calls().size();
                           for (const fakes::FossilCall& call : run.calls.calls())
                             EXPECT_EQ(call.ax >> 8, 0x15);  // the banner's screen writes only
                         });
    }
    EXPECT_EQ(code, 1);
    EXPECT_EQ(seen, with_settings ? std::vector<std::string>{"Board"} : std::vector<std::string>{});
    if (!with_settings) continue;
    // StartLine came after it: the driver's initialisation, which failed.
    ASSERT_GT(run.calls.calls().size(), calls_before);
    EXPECT_EQ(run.calls.calls()[calls_before].ax, 0x0400);
    EXPECT_NE(run.Read("rh.log").find("ERR : NO FOSSIL\r\n"), std::string::npos);
  }
}

TEST(RunVerifierTest, PasswordIsTheCountedTextUpperCasedAToZOnly) {
  struct Case {
    int length;  // the length byte
    std::string room, expected;
  } cases[] = {
      {6, "secret", "SECRET"}, {8, "MiXeD1\x84z", "MIXED1\x84Z"},
      {3, "abcdef", "ABC"},    {40, "abcdefghijklmno", "ABCDEFGHIJKLMNO"},  // length above the room
      {0, "ignored", ""},      {4, "a{z}", "A{Z}"},
  };
  for (const Case& c : cases) {
    fakes::RunScenario run;
    run.WriteSettings(kSettings);
    bbsfiles::ExitInfoRecord record = fakes::MakeCaller("John Doe", c.room, "1", "2", 2400);
    record.bytes()[bbsfiles::ExitInfoRecord::kUserOffset + bbsfiles::UserRecord::kPasswordOffset] =
        static_cast<uint8_t>(c.length);
    run.WriteExitInfo(record);
    Verifier verifier(run.calls, run.clock, run.screen, run.errors);
    fakes::ScopedChdir in(run.dir.path());
    StartUp(verifier);
    EXPECT_EQ(verifier.state.expectedPassword, c.expected) << c.room;
  }
}

TEST(SpeedCodeTest, TableAndTheSpeedsOutsideIt) {
  struct Case {
    int16_t baud;
    uint8_t code;
  } cases[] = {
      {300, 0x43},
      {1200, 0x83},
      {2400, 0xA3},
      {9600, 0xE3},
      {19200, 0x03},
      {0, 0xA3},
      // Outside the table: the slowest FOSSIL rate not below the speed.
      {110, 0x43},
      {600, 0x63},
      {4800, 0xC3},
      {7200, 0xE3},
      {12000, 0x03},
      {14400, 0x03},
      {16800, 0x03},
      {28800, 0x23},
      {31200, 0x23},
      // Speeds that overflow the signed field: 38400, 57600, 115200 (wrapped).
      {static_cast<int16_t>(38400 - 65536), 0x23},
      {static_cast<int16_t>(57600 - 65536), 0x23},
      {static_cast<int16_t>(115200 % 65536 - 65536), 0x23},
      {-1, 0x23},
  };
  for (const Case& c : cases) EXPECT_EQ(SpeedCodeFor(c.baud), c.code) << c.baud;
}

TEST(RunVerifierTest, SpeedCodeIsChosenAtStartUp) {
  for (int16_t baud : {int16_t{300}, int16_t{19200}, int16_t{0}}) {
    fakes::RunScenario run;
    run.WriteSettings(kSettings);
    run.WriteExitInfo(fakes::MakeCaller("John Doe", "pw", "1", "2", baud));
    Verifier verifier(run.calls, run.clock, run.screen, run.errors);
    fakes::ScopedChdir in(run.dir.path());
    StartUp(verifier);
    EXPECT_EQ(verifier.state.speedCode, SpeedCodeFor(baud));
    EXPECT_EQ(verifier.console.remote_logon(), baud != 0);
    EXPECT_TRUE(run.calls.CallsOf(0x00).empty());  // the port rate is not set yet
  }
}

TEST(FinalStepTest, NoConnectReleasesThenLogsThenEndsWithTwo) {
  fakes::RunScenario run;
  run.WriteSettings(kSettings);
  run.WriteExitInfo(fakes::MakeCaller("John Doe", "pw", "703-555-0142", "", 2400));
  Verifier verifier(run.calls, run.clock, run.screen, run.errors);
  fakes::ScopedChdir in(run.dir.path());
  StartUp(verifier);
  verifier.state.dialNumber = line::DialNumber::OfField(1, "5550142", true);
  verifier.state.logStatus = kStatusNoConnect;
  verifier.state.logWithCaller = true;
  const double before = run.clock.Elapsed();
  int code = -1;
  try {
    FinalStep(verifier);
  } catch (const RunEnded& ended) {
    code = ended.code;
  }
  EXPECT_EQ(code, 2);
  EXPECT_EQ(run.Read("rh.log"), HeaderBlock("12-21", "14:05") +
                                    "  12-21 14:05 - NO CONNECT    - John Doe at 5550142\r\n");
  EXPECT_EQ(run.calls.Requests().back(), 0x0500);
  EXPECT_GE(run.clock.Elapsed() - before, 17 / 18.2065);  // the second's wait
  EXPECT_EQ(run.screen.since_clear(), kClosingLines);
}

// The line console's two endings, which the run carries out: the log entry,
// the hang-up (DTR low for a second, then a second's pause), the release of
// the driver and the exit code; nothing more for the caller, and for a lost
// carrier one local line first.
TEST(LineEndingsTest, LogHangUpReleaseAndEnd) {
  struct Case {
    const char* name;
    bool carrier_lost;
    int code;
    std::string entry;
  } cases[] = {
      {"inactivity", false, 8, "  12-21 14:05 - INACTIVITY    - John Doe\r\n"},
      {"lost carrier", true, 9, "! 12-21 14:05 - LOST CARRIER  - John Doe\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fakes::RunScenario run;
    run.WriteSettings(kSettings);
    run.WriteExitInfo(fakes::MakeCaller("John Doe", "pw", "703-555-0142", "", 2400));
    Verifier verifier(run.calls, run.clock, run.screen, run.errors);
    fakes::ScopedChdir in(run.dir.path());
    StartUp(verifier);
    const std::string sent = run.line->sent();
    const size_t shown = run.screen.events().size();
    int code = -1;
    try {
      if (c.carrier_lost) {
        run.line->SetCarrier(false);
        verifier.console.CheckCarrier();
      } else {
        verifier.console.set_inactivity_limit(0);
        verifier.console.ReadAnswer();
      }
    } catch (const RunEnded& ended) {
      code = ended.code;
    }
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(run.Read("rh.log"), HeaderBlock("12-21", "14:05") + c.entry);
    EXPECT_EQ(run.line->sent(), sent);
    std::vector<ScreenEvent> screen;
    if (c.carrier_lost) screen.push_back({ScreenEvent::kBios, "Carrier Lost... Aborting."});
    screen.push_back({ScreenEvent::kClearWindow, ""});
    for (const char* line : {"", "Thanks for using Ringhold.", "", ""})
      screen.push_back({ScreenEvent::kLine, line});
    EXPECT_EQ(std::vector<ScreenEvent>(run.screen.events().begin() + static_cast<long>(shown),
                                       run.screen.events().end()),
              screen);
    const std::vector<uint16_t> requests = run.calls.Requests();
    ASSERT_GE(requests.size(), 3u);
    EXPECT_EQ(std::vector<uint16_t>(requests.end() - 3, requests.end()),
              (std::vector<uint16_t>{0x0600, 0x0601, 0x0500}));
    ASSERT_EQ(run.line->dtr_changes().size(), 2u);
    EXPECT_NEAR(run.line->dtr_changes()[1].at - run.line->dtr_changes()[0].at, 1.0, 0.07);
    EXPECT_GE(run.calls.CallsOf(0x05).back().at - run.line->dtr_changes()[1].at, 17 / 18.2065);
  }
}

// A stop signal that comes once the line's ending has begun (its local line
// goes out through the driver, where stop requests are noticed) changes
// nothing: the run ends as lost carrier, not as an abort.
TEST(LineEndingsTest, AStopRequestDuringTheEndingChangesNothing) {
  fakes::RunScenario run;
  run.WriteSettings(kSettings);
  run.WriteExitInfo(fakes::MakeCaller("John Doe", "pw", "703-555-0142", "", 2400));
  Verifier verifier(run.calls, run.clock, run.screen, run.errors);
  fakes::ScopedChdir in(run.dir.path());
  StartUp(verifier);
  platform::ResetStopForTesting();  // an ending before this one ended the watch
  platform::RequestStopForTesting(SIGTERM);
  int code = -1;
  try {
    verifier.EndLostCarrier();
  } catch (const RunEnded& ended) {
    code = ended.code;
  }
  platform::ResetStopForTesting();
  EXPECT_EQ(code, 9);
  EXPECT_EQ(run.Read("rh.log"),
            HeaderBlock("12-21", "14:05") + "! 12-21 14:05 - LOST CARRIER  - John Doe\r\n");
  ASSERT_EQ(run.line->dtr_changes().size(), 2u);
}

TEST(EndRunTest, ClosesTheCallbackDirectory) {
  fakes::RunScenario run;
  Verifier verifier(run.calls, run.clock, run.screen, run.errors);
  ASSERT_TRUE(
      verifier.directory.Open(run.dir.File("users.dir"), platform::DosFile::Mode::kOpenOrCreate)
          .ok());
  EXPECT_THROW(verifier.EndRun(RunOutcome::PhoneDupe), RunEnded);
  EXPECT_FALSE(verifier.directory.is_open());
}

TEST(RunVerifierTest, LogHeaderKeepsTheStartWhenTheRunCrossesMidnight) {
  // The run starts a moment before midnight; the wait after the driver opens
  // spans midnight and still ends, and the entry is dated the next day.
  fakes::RunScenario run({2024, 12, 31, 23, 59, 59, 50});
  run.WriteSettings(kSettings);
  run.WriteExitInfo(fakes::MakeCaller("John Doe", "pw", "1", "2", 0));
  run.line->SetCarrier(false);
  EXPECT_EQ(run.Run(), 9);
  EXPECT_EQ(run.Read("rh.log"),
            HeaderBlock("12-31", "23:59") + "! 01-01 00:00 - LOST CARRIER  - John Doe\r\n");
}

}  // namespace
}  // namespace verifier
