/*
 * Drives BridgeAgent by hand, with real node directories but a fake port hand-over, a fake door
 * launcher and a clock that the tests set. Both fakes write to one call list, so the order of
 * steps can be checked across port and door. A request runs through to the door's start or its
 * refusal within one call, and reporting the door's exit to the agent carries out the rest. What
 * the agent did is then read from the call list, the result file in the node's directory and the
 * journal.
 */
#include "bridge/bridge_agent.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/stat.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "testing/call_log.h"
#include "testing/fake_door_launcher.h"
#include "testing/fake_port_hand_over.h"
#include "testing/scratch_dir.h"

namespace bridge {
namespace {

// A process of the bridge's own user, not traced.
Holder Own(pid_t pid, const std::string& name) {
  // The user id has to equal trust_.user, or TakePort refuses the holder before it stops anything.
  return Holder{pid, name, 0, getuid(), 0};
}

// On Linux the exit code sits in bits 8 to 15 and the low seven bits are zero: Exited(8) is
// 0x0800, from which WEXITSTATUS gives 8 back.
int Exited(int code) {
  return (code & 0xFF) << 8;  // a wait status as WIFEXITED sees it
}

// The low seven bits carry the signal and no exit code is set, so Killed(9) makes Finish take its
// WIFSIGNALED path and keep kAbortedCode.
int Killed(int signal) {
  return signal & 0x7F;
}

// Two nodes stand ready, but only node_ has an rv.cfg; a test that wants a door on other_ writes
// one there first. The fakes can be changed between requests, since the agent keeps references to
// them and calls them anew each time.
class BridgeAgentTest : public ::testing::Test {
 protected:
  BridgeAgentTest() : hand_over_(calls_), launcher_(calls_) {
    // These settings give the longest run of 93 s that the start line reports, and with it the
    // bound of 186 s; tests below spell out both numbers.
    node_.Write("rv.cfg", "DEVICE /dev/ttyUSB0\r\nUSERTIMEOUT 10\r\nMAXATTEMPTS 1\r\n");
    hand_over_.holders = {Own(1234, "dosbox")};
  }

  // Built on first use, so a test can put files in the directories before they are opened. After
  // agent_.reset() the next call builds a new agent on the same directories and fakes.
  BridgeAgent& Agent() {
    if (!agent_) {
      std::vector<std::unique_ptr<NodeDirectory>> dirs;
      // The order fixes the numbers: node_ is node 0 and other_ is node 1, as Request and Result
      // take them.
      for (const fakes::ScratchDir* dir : {&node_, &other_}) {
        std::string why;
        dirs.push_back(NodeDirectory::Open(dir->path(), trust_, &why));
        if (!dirs.back()) ADD_FAILURE() << why;
      }
      agent_ =
          std::make_unique<BridgeAgent>(std::move(dirs), trust_, hand_over_, launcher_, journal_);
    }
    return *agent_;
  }
  // Does what the DOS side and the event loop do together: leaves the file, then reports it. Start
  // is not called, so the request counts as a new one and is not refused as left over. On return
  // the door has been started or the refusal has been written.
  void Request(const std::string& token, size_t node = 0,
               const std::string& name = "RINGHOLD.REQ") {
    fakes::ScratchDir& dir = node == 0 ? node_ : other_;
    dir.Write(name, token + "\r\n");
    Agent().OnFileWritten(node, name, now_);
  }
  // In a directory that has had no answer yet, "(none)" shows that the door is still running,
  // since Finish is what writes a started door's result.
  std::string Result(size_t node = 0) {
    fakes::ScratchDir& dir = node == 0 ? node_ : other_;
    return dir.Exists("RINGHOLD.RES") ? dir.Read("RINGHOLD.RES") : "(none)";
  }

  fakes::ScratchDir node_, other_;
  NodeTrust trust_{getuid()};
  // Declared before the two fakes, which are given it in the constructor.
  fakes::Calls calls_;
  fakes::FakeHandOver hand_over_;
  fakes::FakeLauncher launcher_;
  std::ostringstream journal_;
  // A fixed time, not the real clock, so deadlines can be compared for equality. Tests pass later
  // times to OnTime themselves.
  Clock::time_point now_ = Clock::time_point() + std::chrono::hours(1);
  // Declared last and so destroyed first: ending a run that is still open uses the hand-over and
  // the journal, which must still exist then.
  std::unique_ptr<BridgeAgent> agent_;
};

TEST_F(BridgeAgentTest, ARequestStopsTheHolderRunsTheDoorAndAnswersBeforeItResumes) {
  Request("0001A2B3");
  EXPECT_FALSE(node_.Exists("RINGHOLD.REQ"));
  EXPECT_EQ(Result(), "(none)");
  // The lock comes first, so a port that another program has is refused with the emulator
  // untouched. The settings are saved only after the holder is stopped, when it can no longer
  // change them.
  EXPECT_EQ(calls_, (fakes::Calls{"lock /dev/ttyUSB0", "find /dev/ttyUSB0", "stop 1234",
                                  "save /dev/ttyUSB0", "start " + node_.path()}));
  calls_.clear();
  // The fake reports this text as what it had to put back, and it comes out in the journal line
  // checked below.
  hand_over_.restore_changes = "the rate";
  // The fake launcher numbers its doors from 500, and OnDoorExited finds the node by that number;
  // a second door gets 501.
  ASSERT_TRUE(Agent().OnDoorExited(500, Exited(8)));
  // The lock is let go after the settings are back, before the holder runs.
  EXPECT_EQ(calls_, (fakes::Calls{"restore", "unlock", "resume 1234"}));
  EXPECT_EQ(Result(), "0001A2B3 8\r\nringhold ended with exit code 8\r\n");
  const std::string journal = journal_.str();
  EXPECT_NE(journal.find(node_.path() + ": request 0001A2B3: stopped dosbox (pid 1234), which "
                                        "holds /dev/ttyUSB0 open\n"),
            std::string::npos)
      << journal;
  EXPECT_NE(journal.find("request 0001A2B3: put back what ringhold left changed on the port: "
                         "the rate\n"),
            std::string::npos)
      << journal;
  EXPECT_NE(journal.find("request 0001A2B3: resumed dosbox (pid 1234)\n"), std::string::npos);
}

// Finish writes the answer and only then drops the run, whose lease resumes the holder. In the
// other order the emulator could look for a file that is not there yet.
TEST_F(BridgeAgentTest, TheResultIsWrittenBeforeTheHolderResumes) {
  // When the holder runs again, the DOS side must find its result there.
  hand_over_.watched_file = node_.File("RINGHOLD.RES");
  Request("T1");
  Agent().OnDoorExited(500, Exited(0));
  ASSERT_EQ(calls_.back(), "resume 1234");
  // The result is written to the directory and not through a fake, so the call list cannot show
  // its place in the order; the fake notes at the resume whether the file exists.
  EXPECT_TRUE(hand_over_.watched_file_at_resume);
}

TEST_F(BridgeAgentTest, ASecondRequestWhileTheDoorRunsIsRefusedAndTheFirstGoesOn) {
  Request("FIRST");
  calls_.clear();
  Request("SECOND");
  EXPECT_EQ(calls_, fakes::Calls{});  // nothing found, stopped or started for it
  EXPECT_EQ(Result(),
            "SECOND 1\r\nrefused: the door is running for request FIRST (ringhold pid 500); one "
            "request at a time per node\r\n");
  Agent().OnDoorExited(500, Exited(2));
  // A node has one result file for this request name, so the first request's answer replaces the
  // refusal of the second. The token on the first line tells the caller whose answer it is.
  EXPECT_EQ(Result(), "FIRST 2\r\nringhold ended with exit code 2\r\n");
}

TEST_F(BridgeAgentTest, NodesRunSideBySideButNotOnOneDevice) {
  other_.Write("rv.cfg", "DEVICE /dev/ttyUSB1\r\n");
  Request("A", 0);
  Request("B", 1);
  EXPECT_EQ(Result(1), "(none)");  // running
  // The second door ends while the first still runs: exits may come in any order, because they are
  // matched by process id.
  Agent().OnDoorExited(501, Exited(0));
  EXPECT_EQ(Result(1), "B 0\r\nringhold ended with exit code 0\r\n");

  // The settings are read again at each request, so the running agent sees the new device. Node 0
  // still has its door on ttyUSB0, and the request is refused on that ground before any lock is
  // tried.
  other_.Write("rv.cfg", "DEVICE /dev/ttyUSB0\r\n");
  Request("C", 1);
  EXPECT_EQ(Result(1),
            "C 1\r\nrefused: the door of " + node_.path() + " runs on /dev/ttyUSB0 now\r\n");
}

TEST_F(BridgeAgentTest, RequestsFromBeforeTheStartAreRefused) {
  node_.Write("ringhold.req", "OLD1\r\n");
  Agent().Start(now_);
  EXPECT_FALSE(node_.Exists("ringhold.req"));
  // The answer follows the letter case of the request's name: ringhold.req is answered in
  // ringhold.res.
  EXPECT_EQ(node_.Read("ringhold.res"),
            "OLD1 1\r\nrefused: it was made before ringhold-bridge started\r\n");
  // Only starts are counted, because Start also searches for the holder and so leaves a call in
  // the list.
  EXPECT_EQ(std::count(calls_.begin(), calls_.end(), "start " + node_.path()), 0);
  EXPECT_NE(journal_.str().find(node_.path() + ": watching for RINGHOLD.REQ; the door's device "
                                               "/dev/ttyUSB0 is held open by dosbox (pid 1234); "
                                               "longest door run about 93 s"),
            std::string::npos)
      << journal_.str();
}

TEST_F(BridgeAgentTest, ARequestIsNeverAPathOrACommand) {
  // The first string is exactly 16 characters long, so it is refused for its dots and slashes and
  // not for its length. With no valid token the agent stops before it reads rv.cfg or touches the
  // port.
  for (const std::string contents : {"../../etc/passwd", "x; touch /tmp/owned", "$(reboot)"}) {
    calls_.clear();
    node_.Write("RINGHOLD.REQ", contents + "\r\n");
    Agent().OnFileWritten(0, "RINGHOLD.REQ", now_);
    EXPECT_EQ(calls_, fakes::Calls{}) << contents;
    // The answer goes on to quote the contents, so only the part common to the three is compared.
    // The dash stands where the token would be.
    EXPECT_TRUE(
        Result().starts_with("- 1\r\nrefused: the request holds no token (1 to 16 letters and "
                             "digits): \""))
        << Result();
  }
  // Only the node's own directory counts, whatever file was written.
  calls_.clear();
  Agent().OnFileWritten(0, "RINGHOLD.BAT", now_);
  EXPECT_EQ(calls_, fakes::Calls{});
}

TEST_F(BridgeAgentTest, WhatCannotBeHandedOverIsRefusedAndUndone) {
  // Each case fails one step ("lock", "find", "stop", "save" or "start")
  // with `error`; what was done before it is undone in reverse order.
  const Holder dosbox = Own(7, "dosbox");
  // An empty `step` leaves the fakes working, so the refusal comes from the agent's own checks. In
  // `calls`, "unlock" follows only where the lock was obtained, "resume" only where the holder was
  // stopped, and "restore" only where the settings had been saved.
  struct Case {
    std::string rv_cfg;
    std::vector<Holder> holders;
    std::string step, error;
    fakes::Calls calls;
    std::string reason;
  } cases[] = {
      {"DEVICE rfc2217://127.0.0.1:7000\r\n",
       {dosbox},
       "",
       "",
       {},
       "DEVICE rfc2217://127.0.0.1:7000 is not a device path: only a serial device that the "
       "emulator holds can be handed over"},
      // Another program has the port: the emulator is not even stopped.
      {"DEVICE /dev/ttyUSB0\r\n",
       {dosbox},
       "lock",
       "/dev/ttyUSB0: in use: /var/lock/LCK..ttyUSB0 is held by process 99 (minicom)",
       {"lock /dev/ttyUSB0"},
       "/dev/ttyUSB0: in use: /var/lock/LCK..ttyUSB0 is held by process 99 (minicom)"},
      {"DEVICE /dev/ttyUSB0\r\n",
       {},
       "find",
       "/dev/ttyUSB0: No such file or directory",
       {"lock /dev/ttyUSB0", "find /dev/ttyUSB0", "unlock"},
       "/dev/ttyUSB0: No such file or directory"},
      {"DEVICE /dev/ttyUSB0\r\n",
       {dosbox, Own(9, "minicom")},
       "",
       "",
       {"lock /dev/ttyUSB0", "find /dev/ttyUSB0", "unlock"},
       "/dev/ttyUSB0 is held open by dosbox (pid 7), minicom (pid 9): which of them is the "
       "emulator is not known, so none is stopped"},
      {"DEVICE /dev/ttyUSB0\r\n",
       {dosbox},
       "stop",
       "it has ended",
       {"lock /dev/ttyUSB0", "find /dev/ttyUSB0", "stop 7", "unlock"},
       "dosbox (pid 7), which holds /dev/ttyUSB0 open, was not stopped: it has ended"},
      {"DEVICE /dev/ttyUSB0\r\n",
       {dosbox},
       "save",
       "/dev/ttyUSB0: EIO",
       {"lock /dev/ttyUSB0", "find /dev/ttyUSB0", "stop 7", "save /dev/ttyUSB0", "unlock",
        "resume 7"},
       "the settings of the port cannot be read: /dev/ttyUSB0: EIO"},
      {"DEVICE /dev/ttyUSB0\r\n",
       {dosbox},
       "start",
       "ringhold: ENOENT",
       {"lock /dev/ttyUSB0", "find /dev/ttyUSB0", "stop 7", "save /dev/ttyUSB0",
        "start " + node_.path(), "restore", "unlock", "resume 7"},
       "ringhold did not start: ringhold: ENOENT"},
  };
  // One agent goes through all the cases: a refused request leaves no run behind, so the next one
  // is not turned away as a second request.
  for (const Case& c : cases) {
    node_.Write("rv.cfg", c.rv_cfg);
    hand_over_.holders = c.holders;
    // Every error is set or cleared in each round, so a failure from the case before cannot carry
    // over.
    hand_over_.lock_error = c.step == "lock" ? c.error : "";
    hand_over_.find_error = c.step == "find" ? c.error : "";
    hand_over_.stop_error = c.step == "stop" ? c.error : "";
    hand_over_.save_error = c.step == "save" ? c.error : "";
    launcher_.start_error = c.step == "start" ? c.error : "";
    calls_.clear();
    Request("TOK");
    EXPECT_EQ(calls_, c.calls) << c.reason;
    EXPECT_EQ(Result(), "TOK 1\r\nrefused: " + c.reason + "\r\n");
  }
}

TEST_F(BridgeAgentTest, WithNoHolderTheDoorRunsAndNothingIsStopped) {
  hand_over_.holders.clear();
  Request("T");
  EXPECT_EQ(calls_,
            (fakes::Calls{"lock /dev/ttyUSB0", "find /dev/ttyUSB0", "start " + node_.path()}));
  calls_.clear();
  Agent().OnDoorExited(500, Exited(5));
  // With no holder, no settings were saved, so the lease has only the lock to give back.
  EXPECT_EQ(calls_, fakes::Calls{"unlock"});
  EXPECT_EQ(Result(), "T 5\r\nringhold ended with exit code 5\r\n");
}

// As a user without privilege the bridge cannot see what other users'
// processes hold: the start line and the request's line say how many.
TEST_F(BridgeAgentTest, ProcessesThatCouldNotBeLookedIntoAreCounted) {
  hand_over_.holders.clear();
  // None, one and several: no text at all, the singular wording, then the plural with its count.
  for (const auto& [unseen, text] :
       {std::pair<int, std::string>{0, ""},
        {1, " (1 process of another user could not be looked into)"},
        {3, " (3 processes of other users could not be looked into)"}}) {
    hand_over_.not_looked_into = unseen;
    journal_.str("");
    // A new agent each round, so that Start can be run again with the new count.
    agent_.reset();
    Agent().Start(now_);
    EXPECT_NE(journal_.str().find(node_.path() +
                                  ": watching for RINGHOLD.REQ; the door's device /dev/ttyUSB0 "
                                  "is not held open by any process now" +
                                  text + "; longest door run about 93 s"),
              std::string::npos)
        << journal_.str();
    Request("T" + std::to_string(unseen));
    EXPECT_NE(journal_.str().find("request T" + std::to_string(unseen) +
                                  ": no process holds /dev/ttyUSB0 open" + text +
                                  "; nothing is stopped\n"),
              std::string::npos)
        << journal_.str();
    Agent().OnDoorExited(500, Exited(0));
  }
}

// Another user's pseudo-terminal is that user's session or program: what
// holds it cannot be seen, so the door never runs on it.
TEST_F(BridgeAgentTest, APseudoTerminalOfAnotherUserIsRefused) {
  node_.Write("rv.cfg", "DEVICE /dev/pts/4\r\n");
  hand_over_.holders.clear();
  hand_over_.pseudo_terminal = true;
  hand_over_.device_owner = getuid() + 1;
  hand_over_.not_looked_into = 2;
  // One text serves both checks below: the start line and the refusal get their reason from the
  // same function.
  const std::string reason =
      "/dev/pts/4 is a pseudo-terminal of uid " + std::to_string(getuid() + 1) +
      ", not of ringhold-bridge's user (uid " + std::to_string(getuid()) +
      "): the processes that hold it cannot be looked into, so it is not handed over";
  Agent().Start(now_);
  EXPECT_NE(journal_.str().find(node_.path() +
                                ": watching for RINGHOLD.REQ, but a request now would be "
                                "refused: " +
                                reason + "\n"),
            std::string::npos)
      << journal_.str();
  calls_.clear();
  Request("PTY1");
  // The search has to run before the refusal, since it is what tells that the device is a
  // pseudo-terminal and who owns it. The lock taken before it is given back.
  EXPECT_EQ(calls_, (fakes::Calls{"lock /dev/pts/4", "find /dev/pts/4", "unlock"}));
  EXPECT_EQ(Result(), "PTY1 1\r\nrefused: " + reason + "\r\n");

  // The user's own is handed over as any device.
  hand_over_.device_owner = getuid();
  Request("PTY2");
  EXPECT_EQ(calls_.back(), "start " + node_.path());
}

TEST_F(BridgeAgentTest, ADoorKilledBySignalIsAborted) {
  Request("T");
  Agent().OnDoorExited(500, Killed(SIGKILL));
  // A door ended by a signal has no exit code of its own, so the request is answered with
  // kAbortedCode, 1.
  EXPECT_EQ(Result(), "T 1\r\nringhold was ended by SIGKILL (9): exit code 1\r\n");
}

// A signal without a name (a real-time one) is named by its number, in the
// result and the journal alike.
TEST_F(BridgeAgentTest, ADoorKilledByASignalWithoutANameIsToldItsNumber) {
  Request("T");
  // Real-time signal numbers are not the same on every system, so the expected text is built from
  // the value instead of spelled out.
  const std::string number = std::to_string(SIGRTMIN + 2);
  Agent().OnDoorExited(500, Killed(SIGRTMIN + 2));
  const std::string what =
      "ringhold was ended by signal " + number + " (" + number + "): exit code 1";
  EXPECT_EQ(Result(), "T 1\r\n" + what + "\r\n");
  EXPECT_NE(journal_.str().find(node_.path() + ": request T: " + what + "\n"), std::string::npos)
      << journal_.str();
}

TEST_F(BridgeAgentTest, AHolderThatEndedDuringTheRunGetsNoSettingsBack) {
  Request("T");
  // Set after the request, so the holder was stopped and the settings were saved as usual before
  // it ended.
  hand_over_.holder_alive = false;
  calls_.clear();
  Agent().OnDoorExited(500, Exited(0));
  // The lease still lets go of the stopped holder, which the fake logs as a resume; what must not
  // appear is a restore, or a journal line claiming that the holder runs again.
  EXPECT_EQ(calls_, (fakes::Calls{"unlock", "resume 1234"}));
  // Said once, and never "resumed".
  const std::string journal = journal_.str();
  EXPECT_NE(journal.find("request T: dosbox (pid 1234) has ended; the port stays as ringhold "
                         "left it\n"),
            std::string::npos)
      << journal;
  EXPECT_EQ(journal.find("resumed"), std::string::npos) << journal;
  EXPECT_EQ(journal.find("ended while"), std::string::npos) << journal;
}

TEST_F(BridgeAgentTest, ResumedIsSaidOnlyWhenTheHolderWasSentSIGCONT) {
  // `resumed` is what the fake reports for the resume, and `alive` whether the holder still exists
  // when the run ends.
  struct Case {
    Resumed resumed;
    bool alive;
    std::string step;  // where the run ends: "save" fails, or the door ends
    std::string said;  // the journal's last line, after the node's directory
  } cases[] = {
      {Resumed::kSent, true, "door", "request T: resumed dosbox (pid 1234)"},
      {Resumed::kLeftStopped, true, "door",
       "request T: dosbox (pid 1234) was stopped already when it was found; it stays stopped"},
      {Resumed::kFailed, true, "door",
       "request T: dosbox (pid 1234) could not be resumed: EPERM; resume it with kill -CONT 1234"},
      // It died while stopped, before any port settings were kept.
      {Resumed::kSent, false, "save", "request T: dosbox (pid 1234) ended while it was stopped"},
  };
  for (const Case& c : cases) {
    journal_.str("");
    hand_over_.resumed = c.resumed;
    // A failing save ends the lease inside Request, so for that case the holder must be gone
    // beforehand. For the others it stays alive through the request, and the line after it sets
    // the state for the door's exit.
    hand_over_.holder_alive = c.step == "save" ? c.alive : true;
    hand_over_.save_error = c.step == "save" ? "EIO" : "";
    Request("T");
    hand_over_.holder_alive = c.alive;
    // Each started door gets a new process id, so the latest one is taken from the launcher; a
    // fixed 500 would fit only the first round.
    if (c.step == "door") Agent().OnDoorExited(launcher_.next_pid - 1, Exited(0));
    std::string journal = journal_.str();
    // Without its final line break, the last break left in the text is the one before the last
    // line, which is where the cut below is made.
    journal.pop_back();
    const std::string last = journal.substr(journal.rfind('\n') + 1);
    EXPECT_EQ(last, node_.path() + ": " + c.said) << journal;
  }
}

// Each holder differs from an acceptable one in a single field, so each refusal can come only from
// the check on that field.
TEST_F(BridgeAgentTest, AHolderOfAnotherUserOrATracedOneIsNotStopped) {
  Holder other_user = Own(77, "dosbox");
  other_user.uid = getuid() + 1;
  Holder traced = Own(78, "dosbox");
  traced.tracer = 90;
  const struct Case {
    Holder holder;
    std::string reason;
  } cases[] = {
      {other_user, "dosbox (pid 77), which holds /dev/ttyUSB0 open, belongs to uid " +
                       std::to_string(getuid() + 1) + ", not to ringhold-bridge's user (uid " +
                       std::to_string(getuid()) + "): it is not stopped"},
      {traced,
       "dosbox (pid 78), which holds /dev/ttyUSB0 open, is traced by process 90: it is not "
       "stopped"},
  };
  for (const Case& c : cases) {
    hand_over_.holders = {c.holder};
    calls_.clear();
    journal_.str("");
    Request("T");
    // The holder is judged after the search and before the stop, so the lock is all there is to
    // undo.
    EXPECT_EQ(calls_, (fakes::Calls{"lock /dev/ttyUSB0", "find /dev/ttyUSB0", "unlock"}))
        << c.reason;
    EXPECT_EQ(Result(), "T 1\r\nrefused: " + c.reason + "\r\n");
    EXPECT_NE(journal_.str().find(": request T refused: " + c.reason + "\n"), std::string::npos)
        << journal_.str();
  }
}

// A local user may rename a process of its own to a terminal escape and let
// it hold the port, or its lock: the journal and the result show the name
// with its control bytes as \xHH.
TEST_F(BridgeAgentTest, AHoldersNameReachesTheJournalAndTheResultWithNoControlByte) {
  // Sent raw to a terminal, the first sequence would set the window title and the second would
  // clear the screen.
  const std::string hostile = "\x1b]2;OWNED\x07\x1b[2J";
  const std::string shown = "\\x1B]2;OWNED\\x07\\x1B[2J";
  const struct Case {
    // The name arrives by two ways: as a holder found on the port, and inside the error text of a
    // failed lock. Both have to come out escaped.
    std::vector<Holder> holders;
    std::string lock_error;
    std::string reason;
  } cases[] = {
      {{Own(7, hostile), Own(9, "minicom")},
       "",
       "/dev/ttyUSB0 is held open by " + shown +
           " (pid 7), minicom (pid 9): which of them is the emulator is not known, so none is "
           "stopped"},
      {{},
       "/dev/ttyUSB0: in use: /var/lock/LCK..ttyUSB0 is held by process 8 (" + hostile + ")",
       "/dev/ttyUSB0: in use: /var/lock/LCK..ttyUSB0 is held by process 8 (" + shown + ")"},
  };
  for (const Case& c : cases) {
    hand_over_.holders = c.holders;
    hand_over_.lock_error = c.lock_error;
    journal_.str("");
    Request("T");
    EXPECT_EQ(Result(), "T 1\r\nrefused: " + c.reason + "\r\n");
    const std::string journal = journal_.str();
    EXPECT_NE(journal.find(": request T refused: " + c.reason + "\n"), std::string::npos)
        << journal;
    // Line breaks are allowed because they end the journal's own lines. Where char is signed, a
    // byte above 0x7F counts as negative and fails the check too.
    for (char byte : journal)
      EXPECT_TRUE(byte == '\n' || (byte >= 0x20 && byte != 0x7F)) << journal;
  }
}

TEST_F(BridgeAgentTest, ANodeWhoseNameLeadsElsewhereIsNoLongerServed) {
  fakes::ScratchDir elsewhere;
  // Opens the directories under their first names; built after the rename, the agent would open
  // the new target and see nothing wrong.
  Agent();
  const std::string moved = node_.path() + ".moved";
  ASSERT_EQ(std::rename(node_.path().c_str(), moved.c_str()), 0);
  ASSERT_EQ(symlink(elsewhere.path().c_str(), node_.path().c_str()), 0);
  // A request found in the directory before the move was seen.
  elsewhere.Write("RINGHOLD.REQ", "T\r\n");
  // TakeRequest checks the name before it reads anything, so the request in the other directory is
  // neither removed nor answered.
  Agent().OnFileWritten(0, "RINGHOLD.REQ", now_);
  // The node is dropped already, so this adds no second journal line; the comparison of the whole
  // journal below proves it.
  Agent().OnDirectoryMoved(0, false);
  EXPECT_EQ(calls_, fakes::Calls{});
  EXPECT_FALSE(Agent().Serving(0));
  EXPECT_TRUE(elsewhere.Exists("RINGHOLD.REQ"));
  EXPECT_FALSE(elsewhere.Exists("RINGHOLD.RES"));
  const std::string journal = journal_.str();
  EXPECT_EQ(journal, node_.path() +
                         ": the name no longer leads to the directory that was opened "
                         "(moved away or replaced): this node is no longer served\n");
  // The other node is still served; when it goes too, the bridge is done.
  EXPECT_FALSE(Agent().Finished());
  EXPECT_EQ(Agent().ExitCode(), 0);
  // With `lost` true the node is dropped without a look at its name, which here still leads to the
  // right directory.
  Agent().OnDirectoryMoved(1, true);
  EXPECT_TRUE(Agent().Finished());
  EXPECT_EQ(Agent().ExitCode(), 1);
  // Removes the link, not the directory it points to, so that the real one can take its name back.
  ASSERT_EQ(unlink(node_.path().c_str()), 0);
  ASSERT_EQ(std::rename(moved.c_str(), node_.path().c_str()), 0);
}

TEST_F(BridgeAgentTest, ANodeMovedWhileItsDoorRunsGetsItsResultWhereItRuns) {
  Request("T");
  const std::string moved = node_.path() + ".moved";
  ASSERT_EQ(std::rename(node_.path().c_str(), moved.c_str()), 0);
  Agent().OnDirectoryMoved(0, false);
  EXPECT_FALSE(Agent().Finished());  // not while a door runs
  Agent().OnDoorExited(500, Exited(0));
  // Being dropped stops new requests only: the run keeps its lease, and the holder is resumed as
  // usual.
  EXPECT_EQ(calls_.back(), "resume 1234");
  // The answer goes to the directory as it was opened, so it is found under the new name.
  std::ifstream result(moved + "/RINGHOLD.RES");
  EXPECT_TRUE(result.good());
  ASSERT_EQ(std::rename(moved.c_str(), node_.path().c_str()), 0);
}

TEST_F(BridgeAgentTest, ANodeOthersMayWriteIsRefusedAtEachRequest) {
  // Built while both modes are still in order, so what is tested is the check that Launch makes at
  // each request.
  Agent();
  // The empty name stands for the directory itself.
  for (const char* name : {"rv.cfg", ""}) {
    const std::string path = *name == '\0' ? node_.path() : node_.File(name);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // Adds write permission for others alone: 0644 becomes 0646 for the file, 0700 becomes 0702
    // for the directory.
    ASSERT_EQ(chmod(path.c_str(), st.st_mode | S_IWOTH), 0);
    calls_.clear();
    Request("T");
    EXPECT_EQ(calls_, fakes::Calls{}) << path;
    EXPECT_EQ(Result(), "T 1\r\nrefused: " + path + " has mode " +
                            (*name == '\0' ? "0702" : "0646") + ": others may write it\r\n");
    // Put back before the next round, so that the refusal there names the directory and not the
    // file.
    ASSERT_EQ(chmod(path.c_str(), st.st_mode), 0);
  }
}

TEST_F(BridgeAgentTest, TheDoorsOutputGoesToTheJournalLineByLineMadeSafe) {
  Request("T");
  // Holds a plain line, an empty one, one of blanks only, one with an escape sequence and a CR LF
  // ending, and a tail with no line break.
  const std::string output = "Ringhold v0.50b\n\n  \nJohn\x1b[2J Doe\r\nno end";
  ASSERT_EQ(write(launcher_.writers[0], output.data(), output.size()),
            static_cast<ssize_t>(output.size()));
  Agent().OnDoorOutput(0);
  const std::string before_end = journal_.str();
  EXPECT_NE(before_end.find(node_.path() + ": ringhold: Ringhold v0.50b\n"), std::string::npos);
  EXPECT_NE(before_end.find(": ringhold: John\\x1B[2J Doe\n"), std::string::npos);
  EXPECT_EQ(before_end.find("no end"), std::string::npos);  // not a whole line yet
  // No line break can follow once the door has ended, so Finish writes out the unfinished tail as
  // a line.
  Agent().OnDoorExited(500, Exited(0));
  EXPECT_NE(journal_.str().find(": ringhold: no end\n"), std::string::npos);
  EXPECT_EQ(journal_.str().find(": ringhold:  \n"), std::string::npos);  // blank lines left out
}

TEST_F(BridgeAgentTest, ADoorThatOverrunsIsEndedThenKilled) {
  Request("T");  // longest run 7 * 10 + 1 * 8 + 15 = 93 s, bound twice that
  // The longest run of 93 s is above the least bound of 60 s, so the bound is 2 x 93 = 186 s.
  ASSERT_EQ(Agent().NextDeadline(), now_ + std::chrono::seconds(186));
  calls_.clear();
  Agent().OnTime(now_ + std::chrono::seconds(185));
  EXPECT_EQ(calls_, fakes::Calls{});
  // The bound itself counts as overrun: nothing happens at 185 s, and SIGTERM is sent at 186 s.
  Agent().OnTime(now_ + std::chrono::seconds(186));
  EXPECT_EQ(calls_, (fakes::Calls{"signal 500 " + std::to_string(SIGTERM)}));
  // The grace time counts from the call that sent SIGTERM: 186 + 10 = 196 s after the start.
  ASSERT_EQ(Agent().NextDeadline(), now_ + std::chrono::seconds(186) + kEndGrace);
  Agent().OnTime(now_ + std::chrono::seconds(186) + kEndGrace);
  EXPECT_EQ(calls_, (fakes::Calls{"signal 500 " + std::to_string(SIGTERM),
                                  "signal 500 " + std::to_string(SIGKILL)}));
  // After SIGKILL no timed step is left; the run stays open until the exit is reported, and only
  // then is the holder resumed.
  EXPECT_EQ(Agent().NextDeadline(), std::nullopt);
  Agent().OnDoorExited(500, Killed(SIGKILL));
  EXPECT_EQ(calls_.back(), "resume 1234");
}

TEST_F(BridgeAgentTest, StoppingEndsTheDoorsResumesTheHoldersAndRefusesNewRequests) {
  Request("T");
  EXPECT_FALSE(Agent().Finished());
  calls_.clear();
  Agent().BeginShutdown(now_);
  EXPECT_EQ(calls_, (fakes::Calls{"signal 500 " + std::to_string(SIGTERM)}));
  EXPECT_FALSE(Agent().Finished());
  // Node 1 has no rv.cfg, yet the answer speaks of stopping: that check comes before the settings
  // are read.
  Request("LATE", 1);
  EXPECT_EQ(Result(1), "LATE 1\r\nrefused: ringhold-bridge is stopping\r\n");
  Agent().OnDoorExited(500, Killed(SIGTERM));
  EXPECT_EQ(calls_.back(), "resume 1234");
  EXPECT_EQ(Result(), "T 1\r\nringhold was ended by SIGTERM (15): exit code 1\r\n");
  // Stopping alone is not enough; the bridge is finished once the last run has been closed and its
  // holder resumed.
  EXPECT_TRUE(Agent().Finished());
}

TEST_F(BridgeAgentTest, AnIdleBridgeStopsAtOnce) {
  Agent().BeginShutdown(now_);
  EXPECT_TRUE(Agent().Finished());
  // No run has this process id, so the caller is told that the exit was not a door's.
  EXPECT_FALSE(Agent().OnDoorExited(42, Exited(0)));
}

}  // namespace
}  // namespace bridge
