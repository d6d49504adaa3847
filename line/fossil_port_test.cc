/*
 * Runs FossilPort against a driver that records the request word, the port number and the clock's
 * tick count of each call. The recorded words show that an operation makes one driver call with
 * the right AX and DX, and the recorded ticks show how long HangUp holds the line down. A virtual
 * clock supplies the time, so the seconds waited are simulated.
 */
#include "line/fossil_port.h"

#include <functional>
#include <vector>

#include "gtest/gtest.h"
#include "testing/virtual_clock.h"

namespace line {
namespace {

struct LoggedCall {
  uint16_t ax, dx;
  uint32_t ticks;
};

struct LoggingDriver : platform::FossilDriver {
  fakes::VirtualClock* clock;
  std::vector<LoggedCall> calls;
  // An arbitrary value that the tests expect back unchanged, to show that the driver's AX is
  // passed on.
  uint16_t answer = 0x1234;
  explicit LoggingDriver(fakes::VirtualClock* c) : clock(c) {}
  uint16_t Call(uint16_t ax, uint16_t dx) override {
    // The tick count is taken at the moment of the call, which lets a test measure the pause
    // between two calls.
    calls.push_back({ax, dx, clock->Ticks()});
    return answer;
  }
  std::string FailureReason() const override { return "why"; }
};

// The function number sits in the high byte and the argument in the low one: 'A' is 41h, so
// WriteLocalAnsi sends 1341h. The arguments A3h and FFh have their top bit set and would spoil the
// high byte if they were sign-extended.
TEST(FossilPortTest, EachOperationPassesItsRequestWordAndThePort) {
  struct Case {
    const char* name;
    std::function<uint16_t(FossilPort&)> op;
    uint16_t ax;
  } cases[] = {
      {"Initialize", [](FossilPort& p) { return p.Initialize(); }, 0x0400},
      {"Deinitialize", [](FossilPort& p) { return p.Deinitialize(); }, 0x0500},
      {"SetBaud", [](FossilPort& p) { return p.SetBaud(0xA3); }, 0x00A3},
      {"SetBaud 19200", [](FossilPort& p) { return p.SetBaud(0x03); }, 0x0003},
      {"Status", [](FossilPort& p) { return p.Status(); }, 0x0300},
      {"SetDtr low", [](FossilPort& p) { return p.SetDtr(false); }, 0x0600},
      {"SetDtr high", [](FossilPort& p) { return p.SetDtr(true); }, 0x0601},
      {"PurgeInput", [](FossilPort& p) { return p.PurgeInput(); }, 0x0A00},
      {"TransmitNoWait", [](FossilPort& p) { return p.TransmitNoWait(0xFF); }, 0x0BFF},
      {"Peek", [](FossilPort& p) { return p.Peek(); }, 0x0C00},
      {"WriteLocalAnsi", [](FossilPort& p) { return p.WriteLocalAnsi('A'); }, 0x1341},
      {"WriteLocalBios", [](FossilPort& p) { return p.WriteLocalBios(0x1B); }, 0x151B},
      {"Call", [](FossilPort& p) { return p.Call(0x2A00); }, 0x2A00},
  };
  // Port -1 must reach the driver as FFFFh, the same 16 bits read as unsigned.
  for (int16_t port : {int16_t{0}, int16_t{3}, int16_t{-1}}) {
    for (const Case& c : cases) {
      fakes::VirtualClock clock;
      LoggingDriver driver(&clock);
      FossilPort fossil(driver, clock);
      fossil.set_port(port);
      EXPECT_EQ(c.op(fossil), 0x1234) << c.name;  // the driver's AX comes back
      ASSERT_EQ(driver.calls.size(), 1u) << c.name;
      EXPECT_EQ(driver.calls[0].ax, c.ax) << c.name;
      EXPECT_EQ(driver.calls[0].dx, static_cast<uint16_t>(port)) << c.name;
    }
  }
}

TEST(FossilPortTest, PortStartsAsTheFirstSerialPort) {
  fakes::VirtualClock clock;
  LoggingDriver driver(&clock);
  FossilPort fossil(driver, clock);
  fossil.Status();
  EXPECT_EQ(driver.calls.at(0).dx, 0);
  EXPECT_EQ(fossil.FailureReason(), "why");
}

TEST(FossilPortTest, HangUpDropsDtrForASecondAndWaitsASecond) {
  // Starting one second before midnight makes the two-second hang-up cross the point where the
  // tick count starts again from 0.
  fakes::VirtualClock clock({2024, 12, 21, 23, 59, 59, 0});  // across midnight
  LoggingDriver driver(&clock);
  FossilPort fossil(driver, clock);
  const uint32_t start = clock.Ticks();
  fossil.HangUp();
  ASSERT_EQ(driver.calls.size(), 2u);
  EXPECT_EQ(driver.calls[0].ax, 0x0600);
  EXPECT_EQ(driver.calls[1].ax, 0x0601);
  // Ticks passed, modulo one day. From 10 ticks before midnight to tick 8 the result is 18;
  // without the added day the difference would wrap at 32 bits instead.
  auto passed = [](uint32_t from, uint32_t to) {
    return (to + platform::kTicksPerDay - from) % platform::kTicksPerDay;
  };
  // The tick counter runs at about 18.2 a second, so one second is 18 whole ticks and both pauses
  // together are 36.
  EXPECT_EQ(passed(driver.calls[0].ticks, driver.calls[1].ticks), 18u);
  EXPECT_EQ(passed(start, clock.Ticks()), 36u);
}

}  // namespace
}  // namespace line
