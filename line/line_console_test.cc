/*
 * Drives LineConsole against a scripted serial line, a recording screen and a virtual clock, then
 * compares the driver's request words, the bytes sent and the text shown. The script decides when
 * keys arrive, bytes are refused or the carrier drops. Endings are thrown as exceptions by the
 * fake, so a test can catch the one taken and go on to inspect the state left behind. The request
 * words matter as much as the text: they show the order of local and remote output and whether the
 * status was polled at all.
 */
#include "line/line_console.h"

#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "testing/fake_run_endings.h"
#include "testing/scripted_node.h"

namespace line {
namespace {

using Ending = fakes::FakeRunEndings::Ending;

// The console on a scripted node, the line open.
class LineConsoleTest : public ::testing::Test, protected fakes::ScriptedNode {
 protected:
  // ScriptedNode is a base class, so its port, clock and screen exist before the console takes
  // references to them.
  explicit LineConsoleTest(const platform::LocalDateTime& start = {2024, 12, 21, 14, 5, 0, 0})
      : fakes::ScriptedNode(start), console(port, clock, screen, endings) {
    // Makes a driver call of its own, which is why tests that compare words note the call count
    // first and read from there.
    port.Initialize();
    console.set_line_open(true);
  }

  // The request words from the first call on, screen writes included.
  std::vector<uint16_t> WordsFrom(size_t first) const {
    std::vector<uint16_t> words;
    for (size_t i = first; i < calls.calls().size(); ++i) words.push_back(calls.calls()[i].ax);
    return words;
  }
  // The ending `action` takes; the run's endings (the log, the hang-up, the
  // release) are the run's own, so the console itself must not have touched
  // DTR or the driver's port.
  Ending EndingOf(const std::function<void()>& action) {
    // The fake throws Ended where the real endings would finish the program; the exception unwinds
    // out of the console call under test.
    try {
      action();
    } catch (const fakes::FakeRunEndings::Ended& ended) {
      EXPECT_TRUE(line->dtr_changes().empty());
      EXPECT_TRUE(calls.CallsOf(0x05).empty());
      return ended.ending;
    }
    // The failure is already recorded here, so the value returned below merely completes the
    // function and cannot make a test pass, even one that expects kOpenFailed.
    ADD_FAILURE() << "the run did not end";
    return Ending::kOpenFailed;
  }

  // Declared before the console, which keeps a reference to it, so it is built first and destroyed
  // last.
  fakes::FakeRunEndings endings;
  LineConsole console;
};

TEST_F(LineConsoleTest, SendBothWritesLocallyThenToTheCallerByteByByte) {
  const size_t first = calls.calls().size();
  console.SendBoth("Hi\r\n");
  // 13h words are local ANSI writes and 0Bh words are bytes for the caller. 'H' is 48h, giving
  // 1348h and then 0B48h before the next character starts.
  EXPECT_EQ(WordsFrom(first), (std::vector<uint16_t>{0x1348, 0x0B48, 0x1369, 0x0B69, 0x130D, 0x0B0D,
                                                     0x130A, 0x0B0A}));
  EXPECT_EQ(line->sent(), "Hi\r\n");
  EXPECT_EQ(screen.ansi(), "Hi\r\n");
  EXPECT_EQ(screen.bios(), "");
}

TEST_F(LineConsoleTest, RefusedBytesAreOfferedAgain) {
  line->RefuseBytes(3);
  console.SendRemote("AB");
  // Three refused offers and two accepted ones make five; the order of the text must survive the
  // retries.
  EXPECT_EQ(calls.CallsOf(0x0B).size(), 5u);
  EXPECT_EQ(line->sent(), "AB");
  EXPECT_EQ(screen.all_text(), "");  // nothing shown locally
  line->RefuseBytes(2);
  console.SendBoth("C");
  // The retry loop may cover the transmission alone. If it also repeated the local write, "C"
  // would appear three times.
  EXPECT_EQ(screen.ansi(), "C");  // the local copy once
  EXPECT_EQ(line->sent(), "ABC");
}

TEST_F(LineConsoleTest, ShowLocalUsesTheBiosPathOnly) {
  const size_t first = calls.calls().size();
  console.ShowLocal("\x1b[2J");
  EXPECT_EQ(WordsFrom(first), (std::vector<uint16_t>{0x151B, 0x155B, 0x1532, 0x154A}));
  EXPECT_EQ(line->sent(), "");
}

TEST_F(LineConsoleTest, AnEmptyTextMakesNoCall) {
  const size_t first = calls.calls().size();
  console.SendBoth("");
  console.SendRemote("");
  console.ShowLocal("");
  EXPECT_EQ(calls.calls().size(), first);
}

TEST_F(LineConsoleTest, DrainReturnsOnEmptyOutputEvenWithoutCarrier) {
  console.set_remote_logon(true);
  line->SetCarrier(false);
  // The empty output has to be noticed before the carrier is tested, or text already delivered
  // would end the run.
  console.WaitOutputDrained();  // nothing pending: the carrier is not looked at
  EXPECT_TRUE(endings.endings.empty());
}

TEST_F(LineConsoleTest, DrainInARemoteLogonEndsOnLostCarrier) {
  console.set_remote_logon(true);
  console.SendRemote("Hello");
  line->SetCarrier(false);
  EXPECT_EQ(EndingOf([&] { console.WaitOutputDrained(); }), Ending::kLostCarrier);
  EXPECT_EQ(endings.endings, std::vector<Ending>{Ending::kLostCarrier});
}

TEST_F(LineConsoleTest, DrainInALocalLogonNeverChecksTheCarrier) {
  console.SendRemote("Hello");
  line->SetCarrier(false);
  const size_t first = calls.calls().size();
  console.WaitOutputDrained();
  // Two status requests: the first finds output still pending, the second finds it empty. The lost
  // carrier is ignored because the logon is local.
  EXPECT_EQ(WordsFrom(first), (std::vector<uint16_t>{0x0300, 0x0300}));
  EXPECT_TRUE(endings.endings.empty());
}

struct AnswerCase {
  std::string keys;
  bool mask;
  std::string answer;
  std::string echo;
  size_t keys_left;
};

TEST_F(LineConsoleTest, ReadAnswerTakesKeysUntilEnterOrFifteen) {
  // Fourteen letters and CR fill the limit of 15 exactly, while fifteen letters end the answer
  // without a CR and leave XYZ unread. Backspace is kept as an ordinary byte, and "{|}", which
  // follows 'z' in ASCII, must not be changed by the upper-casing. The echo keeps the typed case;
  // in mask mode the CR is starred too, so "Secret" and CR give seven stars.
  const AnswerCase cases[] = {
      {"\r", false, "\r", "\r", 0},
      {"abc\r", false, "ABC\r", "abc\r", 0},
      {"1more\r", false, "1MORE\r", "1more\r", 0},
      {"abcdefghijklmn\r", false, "ABCDEFGHIJKLMN\r", "abcdefghijklmn\r", 0},
      {"abcdefghijklmnoXYZ", false, "ABCDEFGHIJKLMNO", "abcdefghijklmno", 3},
      {"a\bz\r", false, "A\bZ\r", "a\bz\r", 0},
      {"\x84\xff\x7f\r", false, "\x84\xff\x7f\r", "\x84\xff\x7f\r", 0},
      {"{|}\r", false, "{|}\r", "{|}\r", 0},
      {"Secret\r", true, "SECRET\r", "*******", 0},
  };
  for (const AnswerCase& c : cases) {
    // A fresh node for each case, so that keys left over from one, such as XYZ, cannot leak into
    // the next.
    fakes::ScriptedNode node;
    fakes::FakeRunEndings fresh_endings;
    LineConsole fresh(node.port, node.clock, node.screen, fresh_endings);
    node.port.Initialize();
    fresh.set_line_open(true);
    fresh.set_remote_logon(true);
    fresh.set_inactivity_limit(60);
    fresh.set_mask(c.mask);
    node.line->TypeKeys(c.keys);
    EXPECT_EQ(fresh.ReadAnswer(), c.answer) << c.keys;
    EXPECT_EQ(node.line->sent(), c.echo) << c.keys;
    EXPECT_EQ(node.screen.bios(), c.echo) << c.keys;
    EXPECT_EQ(node.line->keys_left(), c.keys_left) << c.keys;
    EXPECT_EQ(fresh.mask(), c.mask);  // left as it was
  }
}

TEST_F(LineConsoleTest, KeysArrivingTogetherYieldOnlyTheFirst) {
  console.set_inactivity_limit(60);
  // Input waiting before the call is purged; then two bytes land at once.
  line->Arrive("noise");
  // The bytes must land a few polls later, after the purge at the start of ReadAnswer, or they
  // would go the way of the noise. Of "12" only the "1" is kept and echoed; the CR typed
  // afterwards ends the answer.
  line->OnPoll(line->polls() + 3, [](fakes::ScriptedLine& l) {
    l.Arrive("12");
    l.TypeKeys("\r");
  });
  EXPECT_EQ(console.ReadAnswer(), "1\r");
  EXPECT_EQ(line->sent(), "1\r");
}

// Unlike SendRemote, the echo is offered once. The caller misses the "a", but the answer and the
// local screen still have it.
TEST_F(LineConsoleTest, ARefusedEchoIsDroppedNotRepeated) {
  console.set_inactivity_limit(60);
  line->TypeKeys("ab\r");
  line->RefuseBytes(1);
  EXPECT_EQ(console.ReadAnswer(), "AB\r");
  EXPECT_EQ(line->sent(), "b\r");
  EXPECT_EQ(screen.bios(), "ab\r");
}

TEST_F(LineConsoleTest, NoInactivityLimitEndsAtTheFirstPoll) {
  // USERTIMEOUT missing: 0 seconds.
  line->TypeKeys("1\r");
  const double start = clock.Elapsed();
  // With a limit of 0 the time is already up at the first check, which comes before any key is
  // read; both typed keys stay waiting and the clock does not move.
  EXPECT_EQ(EndingOf([&] { console.ReadAnswer(); }), Ending::kInactivity);
  EXPECT_EQ(endings.endings, std::vector<Ending>{Ending::kInactivity});
  EXPECT_EQ(line->sent(), "");       // nothing sent before the ending
  EXPECT_EQ(screen.all_text(), "");  // nor shown
  EXPECT_EQ(line->keys_left(), 2u);  // no key was read
  EXPECT_EQ(clock.Elapsed(), start);
}

class InactivityTest : public LineConsoleTest,
                       public ::testing::WithParamInterface<platform::LocalDateTime> {
 protected:
  InactivityTest() : LineConsoleTest(GetParam()) {}
};

TEST_P(InactivityTest, LimitCountsFromTheCallAndEndsAfterItsTime) {
  console.set_inactivity_limit(5.5f);
  console.set_remote_logon(true);
  line->TypeKeys("a");  // a key does not extend the limit
  const double start = clock.Elapsed();
  EXPECT_EQ(EndingOf([&] { console.ReadAnswer(); }), Ending::kInactivity);
  const double ended_at = clock.Elapsed();
  EXPECT_GE(ended_at - start, 5.5);
  // The upper bound leaves 0.1 second for the coarseness of the clock, since one tick is about
  // 0.055 second.
  EXPECT_LT(ended_at - start, 5.6);
  EXPECT_EQ(line->sent(), "a");
}

// From 23:59:57 a wait of 5.5 seconds ends about 00:00:02 the next day, so the elapsed time must
// survive the tick count's return to 0. The last start crosses the end of the year as well.
INSTANTIATE_TEST_SUITE_P(MiddayAndAcrossMidnight, InactivityTest,
                         ::testing::Values(platform::LocalDateTime{2024, 12, 21, 14, 5, 0, 0},
                                           platform::LocalDateTime{2024, 12, 21, 23, 59, 57, 0},
                                           platform::LocalDateTime{2024, 12, 31, 23, 59, 59, 99}));

TEST_F(LineConsoleTest, ReadAnswerInARemoteLogonEndsOnLostCarrier) {
  console.set_inactivity_limit(60);
  console.set_remote_logon(true);
  // Two seconds is well inside the 60-second limit, so inactivity cannot be what ends the wait.
  line->AtTime(clock.Elapsed() + 2, [](fakes::ScriptedLine& l) { l.SetCarrier(false); });
  EXPECT_EQ(EndingOf([&] { console.ReadAnswer(); }), Ending::kLostCarrier);
}

TEST_F(LineConsoleTest, ReadAnswerInALocalLogonNeverChecksTheCarrier) {
  console.set_inactivity_limit(60);
  line->SetCarrier(false);
  line->TypeKeys("2\r");
  const size_t first = calls.calls().size();
  EXPECT_EQ(console.ReadAnswer(), "2\r");
  // The high byte is the function number; 03h is the status request, the one that reports the
  // carrier.
  for (uint16_t word : WordsFrom(first)) EXPECT_NE(word >> 8, 0x03);
}

TEST_F(LineConsoleTest, CheckCarrierTestsWhateverTheSpeed) {
  console.CheckCarrier();  // carrier present: returns
  line->SetCarrier(false);
  EXPECT_EQ(EndingOf([&] { console.CheckCarrier(); }), Ending::kLostCarrier);
}

TEST_F(LineConsoleTest, ADriverThatTakesNoByteEndsTheRunAfterTheBound) {
  // -1 makes the line refuse bytes without end, so nothing but the stall limit can stop the
  // retries.
  line->RefuseBytes(-1);
  const double start = clock.Elapsed();
  EXPECT_EQ(EndingOf([&] { console.SendBoth("x"); }), Ending::kLostCarrier);
  EXPECT_GE(clock.Elapsed() - start, LineConsole::kStallSeconds);
  EXPECT_LT(clock.Elapsed() - start, LineConsole::kStallSeconds + 1);
  EXPECT_EQ(screen.lines(), std::vector<std::string>{
                                "Line stalled: the driver took no byte to send for 180 seconds."});
  EXPECT_GT(clock.idle_calls(), 1000u);  // it gave the processor away while waiting
}

TEST_F(LineConsoleTest, OutputThatNeverEmptiesEndsTheRunInALocalLogonToo) {
  line->SetOutputStuck(true);
  console.SendRemote("x");
  const double start = clock.Elapsed();
  // The logon is local and the carrier is still up, yet a stall takes the same ending as a lost
  // carrier; the direct line on the screen tells the two apart.
  EXPECT_EQ(EndingOf([&] { console.WaitOutputDrained(); }), Ending::kLostCarrier);
  EXPECT_GE(clock.Elapsed() - start, LineConsole::kStallSeconds);
  EXPECT_EQ(
      screen.lines(),
      std::vector<std::string>{"Line stalled: the driver's output did not empty for 180 seconds."});
}

TEST_F(LineConsoleTest, ShowTextFileSendsTheWholeFileFramed) {
  // The frame is two CR LF before the lines and one after. An empty file therefore gives three,
  // and a file holding one empty line gives four. A bare LF also ends a line, a last line without
  // an ending is given one, spaces are kept, and text from the 1Ah byte on is dropped.
  struct Case {
    std::string contents, text;
  } cases[] = {
      {"Line one\r\nLine two\nLine \x1b[1mthree\x1b[0m",
       "\r\n\r\nLine one\r\nLine two\r\nLine \x1b[1mthree\x1b[0m\r\n\r\n"},
      {"", "\r\n\r\n\r\n"},  // no line at all: the framing alone
      {"\r\n", "\r\n\r\n\r\n\r\n"},
      {"  Bye  \r\n\x1a junk", "\r\n\r\n  Bye  \r\n\r\n"},
  };
  for (const Case& c : cases) {
    endings.files["BYE.TXT"] = c.contents;
    // Discards what the line has recorded so far, so the comparison below sees this case's text
    // alone.
    line->TakeSent();
    const size_t first = calls.calls().size();
    console.ShowTextFile("BYE.TXT");
    EXPECT_EQ(line->TakeSent(), c.text);
    // Sent whole, then drained: the last calls are status requests.
    EXPECT_EQ(calls.calls().back().ax, 0x0300);
    EXPECT_GT(calls.calls().size(), first);
  }
}

TEST_F(LineConsoleTest, ShowTextFileOfAMissingFileEndsThroughOpenOrAbort) {
  EXPECT_EQ(EndingOf([&] { console.ShowTextFile("GONE.TXT"); }), Ending::kOpenFailed);
  EXPECT_EQ(endings.opened, std::vector<std::string>{"GONE.TXT"});
  // The file has to be opened before the leading CR LF pair goes out, or the caller would receive
  // part of the frame.
  EXPECT_EQ(line->sent(), "");
}

TEST_F(LineConsoleTest, BeforeTheLineIsOpenOnlyTheLocalHalvesGoOut) {
  console.set_line_open(false);
  const size_t first = calls.calls().size();
  console.SendBoth("ab");
  console.SendRemote("cd");
  console.WaitOutputDrained();
  // Just the two local writes of "ab" appear: "cd" is not offered, and the drain wait returns
  // without a status request.
  EXPECT_EQ(WordsFrom(first), (std::vector<uint16_t>{0x1361, 0x1362}));
}

}  // namespace
}  // namespace line
