/*
 * Checks the scripted line by itself, driving it both as a test script would and as the code above
 * a line would. Time moves only by the poll step or by clock.Advance(), so the tests run without
 * real waiting. The number and order of Status() and Peek() calls therefore matter: one more call
 * shifts the clock, the poll count and the pending output that later checks rely on.
 */
#include "testing/scripted_line.h"

#include <string>

#include "gtest/gtest.h"

namespace fakes {
namespace {

TEST(ScriptedLineTest, KeysArriveOneAtATimeAsEachIsTaken) {
  VirtualClock clock;
  ScriptedLine line(&clock);
  line.TypeKeys("ab");
  line.PurgeInput();  // a purge before anyone looked drops nothing typed
  EXPECT_EQ(line.Peek(), 'a');
  EXPECT_EQ(line.Peek(), 'a');  // stays until taken
  // The peeks moved 'a' into the input buffer, so this purge drops it, and the next peek lets 'b'
  // in.
  line.PurgeInput();
  EXPECT_EQ(line.Peek(), 'b');
  line.PurgeInput();
  EXPECT_EQ(line.Peek(), -1);
  EXPECT_EQ(line.keys_left(), 0u);
}

TEST(ScriptedLineTest, ArrivedBytesComeTogetherAndAPurgeDropsThem) {
  VirtualClock clock;
  ScriptedLine line(&clock);
  line.Arrive("OK\r");
  line.TypeKeys("1");
  EXPECT_EQ(line.Peek(), 'O');  // the key waits behind the arrived bytes
  // Drops both "OK" and its carriage return, though only the 'O' was looked at.
  line.PurgeInput();
  EXPECT_EQ(line.Peek(), '1');
  EXPECT_EQ(line.purges(), 1);
}

TEST(ScriptedLineTest, EveryPollMovesTheClockOn) {
  VirtualClock clock;
  ScriptedLine line(&clock);
  line.SetPollStep(0.5);
  line.Status();
  line.Peek();
  // Two polls of 0.5 s each, one by Status() and one by Peek().
  EXPECT_DOUBLE_EQ(clock.Elapsed(), 1.0);
  EXPECT_EQ(line.polls(), 2u);
  line.TransmitNoWait('x');  // handing over a byte takes no time
  EXPECT_DOUBLE_EQ(clock.Elapsed(), 1.0);
}

TEST(ScriptedLineTest, OutputEmptiesByTheSecondStatusUnlessStuck) {
  VirtualClock clock;
  ScriptedLine line(&clock);
  EXPECT_TRUE(line.Status().output_empty);
  ASSERT_TRUE(line.TransmitNoWait('x'));
  EXPECT_FALSE(line.Status().output_empty);
  EXPECT_TRUE(line.Status().output_empty);
  line.SetOutputStuck(true);
  line.TransmitNoWait('y');
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(line.Status().output_empty);
  // Bytes are recorded when the line takes them, so 'y' counts as sent although the output stays
  // stuck.
  EXPECT_EQ(line.sent(), "xy");
}

TEST(ScriptedLineTest, RefusesAsToldAndRecordsOnlyTakenBytes) {
  VirtualClock clock;
  ScriptedLine line(&clock);
  line.RefuseBytes(2);
  EXPECT_FALSE(line.TransmitNoWait('a'));
  EXPECT_FALSE(line.TransmitNoWait('a'));
  EXPECT_TRUE(line.TransmitNoWait('a'));
  line.RefuseBytes(-1);
  for (int i = 0; i < 100; ++i) EXPECT_FALSE(line.TransmitNoWait('b'));
  // None of the refused bytes was recorded, neither the first two 'a' nor any 'b'.
  EXPECT_EQ(line.sent(), "a");
  EXPECT_EQ(line.TakeSent(), "a");
  EXPECT_EQ(line.TakeSent(), "");
}

TEST(ScriptedLineTest, EventsFireOnceWhenDue) {
  VirtualClock clock;
  ScriptedLine line(&clock);
  int dialled = 0;
  line.OnSent("ATDT555\r", [&](ScriptedLine& l) {
    ++dialled;
    l.AtTime(l.Now() + 3, [](ScriptedLine& later) { later.SetCarrier(true); });
  });
  line.SetCarrier(false);
  // Still one digit and the carriage return short of the awaited text, so the event must not fire
  // yet.
  for (char c : std::string("ATDT55")) line.TransmitNoWait(static_cast<uint8_t>(c));
  EXPECT_EQ(dialled, 0);
  for (char c : std::string("5\rATDT555\r")) line.TransmitNoWait(static_cast<uint8_t>(c));
  EXPECT_EQ(dialled, 1);  // once, though the text came twice
  line.SetPollStep(1);
  // Sending takes no time, so with a step of 1 s these polls come 1, 2 and 3 s after the dialling.
  // The third one fires the time event before it reads the carrier.
  EXPECT_FALSE(line.Status().carrier);
  EXPECT_FALSE(line.Status().carrier);
  EXPECT_TRUE(line.Status().carrier);  // 3 s after the dial command

  int polled = 0;
  // Three polls have been made so far, so the event waits for the fifth: the first peek below is
  // the fourth and must not fire it.
  line.OnPoll(line.polls() + 2, [&](ScriptedLine&) { ++polled; });
  line.Peek();
  EXPECT_EQ(polled, 0);
  line.Peek();
  EXPECT_EQ(polled, 1);
}

TEST(ScriptedLineTest, DtrLowHangsUpAndIsRecorded) {
  VirtualClock clock;
  ScriptedLine line(&clock);
  int low = 0;
  line.OnDtrLow([&](ScriptedLine&) { ++low; });
  EXPECT_TRUE(line.Status().carrier);
  line.SetDtr(false);
  clock.Advance(1);
  // Raising DTR again does not bring the carrier back, and it does not run the OnDtrLow() action.
  line.SetDtr(true);
  EXPECT_FALSE(line.Status().carrier);
  EXPECT_EQ(low, 1);
  ASSERT_EQ(line.dtr_changes().size(), 2u);
  EXPECT_FALSE(line.dtr_changes()[0].raised);
  EXPECT_TRUE(line.dtr_changes()[1].raised);
  // Both changes are stamped with the shared clock, and no poll lies between them, so the gap is
  // exactly the second added by hand.
  EXPECT_DOUBLE_EQ(line.dtr_changes()[1].at - line.dtr_changes()[0].at, 1.0);

  // A second line on the same clock has its own carrier, so the first one's hang-up does not touch
  // it.
  ScriptedLine stays(&clock);
  stays.SetHangUpOnDtrLow(false);
  stays.SetDtr(false);
  EXPECT_TRUE(stays.Status().carrier);
}

TEST(ScriptedLineTest, OpensOrNotAndKeepsRates) {
  VirtualClock clock;
  ScriptedLine line(&clock);
  line.SetOpens(false, "/dev/ttyS1: Permission denied");
  EXPECT_FALSE(line.Open());
  EXPECT_EQ(line.FailureReason(), "/dev/ttyS1: Permission denied");
  line.SetOpens(true);
  EXPECT_TRUE(line.Open());
  line.SetLineControl(0xA3);
  line.Close();
  // The refused opening counts as well as the one that succeeded.
  EXPECT_EQ(line.opens(), 2);
  EXPECT_EQ(line.closes(), 1);
  EXPECT_EQ(line.line_controls(), std::vector<uint8_t>{0xA3});
}

}  // namespace
}  // namespace fakes
