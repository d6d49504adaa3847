/*
 * Drives LineDriver through Call with raw AX values, against a fake screen that records what it is
 * given and a fake line whose status, input and failures the tests set by hand. The driver owns
 * the line, so a test that needs to inspect it keeps a raw pointer taken before the move, usable
 * only until another line is attached. The cases cover a driver without a line, a failed open, the
 * port functions on an open line, replacement of the line, and the notices passed on to the
 * screen.
 */
#include "platform/line_driver.h"

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace platform {
namespace {

// Keeps the ANSI and BIOS bytes apart, so that a byte sent down the wrong path shows up; window
// and clear calls do nothing.
struct FakeScreen : LocalScreen {
  std::string ansi, bios;
  std::vector<std::string> lines;
  void ClearAll() override {}
  void SetWindow(int, int) override {}
  void ClearWindow() override {}
  void WriteLine(std::string_view line) override { lines.emplace_back(line); }
  void PutAnsi(uint8_t b) override { ansi.push_back(static_cast<char>(b)); }
  void PutBios(uint8_t b) override { bios.push_back(static_cast<char>(b)); }
};

// An in-memory port line. Open succeeds or fails as `opens` says, and a transmit is refused once
// four bytes are held, which plays the part of a full output buffer.
struct FakeLine : PortLine {
  bool opens = true;
  bool open = false;
  LineStatus status;
  std::string sent;
  std::deque<uint8_t> input;
  int rate = -1;
  int dtr = -1;
  std::string name = "/dev/ttyS9";
  std::string Name() const override { return name; }
  bool Open() override { return open = opens; }
  std::string FailureReason() const override { return "/dev/ttyS9: No such file or directory"; }
  // Points outside the fake, because the count must still be readable after the driver has
  // destroyed the line.
  int* close_count = nullptr;
  void Close() override {
    open = false;
    if (close_count) ++*close_count;
  }
  void SetLineControl(uint8_t code) override { rate = code; }
  LineStatus Status() override { return status; }
  void SetDtr(bool raised) override { dtr = raised; }
  void PurgeInput() override { input.clear(); }
  bool TransmitNoWait(uint8_t b) override {
    if (sent.size() >= 4) return false;
    sent.push_back(static_cast<char>(b));
    return true;
  }
  int Peek() override { return input.empty() ? -1 : input.front(); }
  int Receive() override {
    const int byte = Peek();
    if (byte >= 0) input.pop_front();
    return byte;
  }
  std::vector<std::string> notices;
  // Hands the notices over and leaves the list empty, so no notice is shown twice.
  std::vector<std::string> TakeNotices() override {
    std::vector<std::string> taken;
    taken.swap(notices);
    return taken;
  }
};

// The driver names the line behind it, as messages about the line do;
// without a line it names none.
TEST(LineDriverTest, TheLineNameIsTheAttachedLines) {
  FakeScreen screen;
  LineDriver driver(nullptr, &screen);
  EXPECT_EQ(driver.LineName(), "");
  auto line = std::make_unique<FakeLine>();
  line->name = "rfc2217://modem:7000";
  driver.AttachLine(std::move(line));
  EXPECT_EQ(driver.LineName(), "rfc2217://modem:7000");
  driver.AttachLine(std::make_unique<FakeLine>());
  EXPECT_EQ(driver.LineName(), "/dev/ttyS9");
  driver.AttachLine(nullptr);
  EXPECT_EQ(driver.LineName(), "");
}

TEST(LineDriverTest, ScreenFunctionsWorkBeforeTheLineIsOpen) {
  FakeScreen screen;
  LineDriver driver(nullptr, &screen);
  // AH 15h is the BIOS path and AL 41h is 'A'; the next call sends 42h, 'B', down the ANSI path.
  driver.Call(0x1541, 0);
  driver.Call(0x1342, 0);
  EXPECT_EQ(screen.bios, "A");
  EXPECT_EQ(screen.ansi, "B");
}

TEST(LineDriverTest, NoDeviceFailsInitialization) {
  FakeScreen screen;
  LineDriver driver(nullptr, &screen);
  EXPECT_NE(driver.Call(0x0400, 0), kFossilSignature);
  EXPECT_FALSE(driver.FailureReason().empty());
  // Port calls on an unopened line send nowhere and never block a sender.
  EXPECT_EQ(driver.Call(0x0B41, 0), 1);
  EXPECT_TRUE(driver.Call(0x0300, 0) & kStatusOutputEmpty);
  EXPECT_FALSE(driver.Call(0x0300, 0) & kStatusCarrier);
  EXPECT_EQ(driver.Call(0x0C00, 0), kPeekNothing);
}

TEST(LineDriverTest, FailedOpenNamesTheReason) {
  FakeScreen screen;
  auto line = std::make_unique<FakeLine>();
  line->opens = false;
  LineDriver driver(std::move(line), &screen);
  EXPECT_EQ(driver.Call(0x0400, 0), 0);
  EXPECT_EQ(driver.FailureReason(), "/dev/ttyS9: No such file or directory");
}

TEST(LineDriverTest, PortFunctionsReachTheLine) {
  FakeScreen screen;
  auto owned = std::make_unique<FakeLine>();
  FakeLine* line = owned.get();
  LineDriver driver(std::move(owned), &screen);
  ASSERT_EQ(driver.Call(0x0400, 0), kFossilSignature);
  EXPECT_TRUE(line->open);

  // The first field is carrier and the second is output empty; the mask drops the constant AL bit
  // 3 and the 0x2000 that comes with empty output.
  line->status = {true, false, false};
  EXPECT_EQ(driver.Call(0x0300, 0) & (kStatusCarrier | kStatusOutputEmpty), kStatusCarrier);
  line->status = {false, true, false};
  EXPECT_EQ(driver.Call(0x0300, 0) & (kStatusCarrier | kStatusOutputEmpty), kStatusOutputEmpty);

  driver.Call(0x00A3, 0);
  EXPECT_EQ(line->rate, 0xA3);
  driver.Call(0x0600, 0);
  EXPECT_EQ(line->dtr, 0);
  driver.Call(0x0601, 0);
  EXPECT_EQ(line->dtr, 1);

  // Four bytes fill the fake line, so the 'A' sent after them is refused with 0 and never reaches
  // `sent`.
  for (char c : std::string("ATZ\r")) EXPECT_EQ(driver.Call(0x0B00 | uint8_t(c), 0), 1);
  EXPECT_EQ(driver.Call(0x0B41, 0), 0);  // full
  EXPECT_EQ(line->sent, "ATZ\r");

  EXPECT_EQ(driver.Call(0x0C00, 0), kPeekNothing);
  line->input = {0xFF, 'x'};
  EXPECT_EQ(driver.Call(0x0C00, 0), 0x00FF);  // a received FFh is a character
  EXPECT_EQ(driver.Call(0x0C00, 0), 0x00FF);  // and stays waiting
  // Purging empties the queue, so the peek after it finds nothing although FFh and 'x' were
  // waiting.
  driver.Call(0x0A00, 0);
  EXPECT_EQ(driver.Call(0x0C00, 0), kPeekNothing);

  EXPECT_EQ(driver.Call(0x2A00, 0), 0x2A00);  // unknown function: no effect
  driver.Call(0x0500, 0);
  EXPECT_FALSE(line->open);
}

TEST(LineDriverTest, AttachedLineServesTheNextInitialization) {
  FakeScreen screen;
  LineDriver driver(nullptr, &screen);
  auto owned = std::make_unique<FakeLine>();
  FakeLine* line = owned.get();
  int closes = 0;
  line->close_count = &closes;
  driver.AttachLine(std::move(owned));
  ASSERT_EQ(driver.Call(0x0400, 0), kFossilSignature);
  EXPECT_TRUE(line->open);
  // Replacing an open line releases it first.
  auto second = std::make_unique<FakeLine>();
  second->opens = false;
  // Destroys the first line, so `line` must not be used from here on; `closes` still holds its
  // count.
  driver.AttachLine(std::move(second));
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(driver.Call(0x0C00, 0), kPeekNothing);  // the new line is not open yet
  EXPECT_EQ(driver.Call(0x0400, 0), 0);
  EXPECT_EQ(driver.FailureReason(), "/dev/ttyS9: No such file or directory");
}

TEST(LineDriverTest, TheLinesNoticesGoToTheScreenAfterOpenRateAndRelease) {
  FakeScreen screen;
  auto owned = std::make_unique<FakeLine>();
  FakeLine* line = owned.get();
  LineDriver driver(std::move(owned), &screen);
  line->notices = {"the server set the rate to 9600, not 115200"};
  ASSERT_EQ(driver.Call(0x0400, 0), kFossilSignature);
  EXPECT_EQ(screen.lines, std::vector<std::string>{"the server set the rate to 9600, not 115200"});
  line->notices = {"a", "b"};
  // Two notices are waiting, but only 00h, 04h and 05h collect them, so the count stays 1 until
  // the 00A3h call brings it to 3.
  driver.Call(0x0300, 0);
  driver.Call(0x0C00, 0);
  EXPECT_EQ(screen.lines.size(), 1u) << "status and peek do not look";
  driver.Call(0x00A3, 0);
  EXPECT_EQ(screen.lines.size(), 3u);
  line->notices = {"c"};
  driver.Call(0x0500, 0);
  EXPECT_EQ(screen.lines.back(), "c");
  EXPECT_EQ(screen.lines.size(), 4u);
}

}  // namespace
}  // namespace platform
