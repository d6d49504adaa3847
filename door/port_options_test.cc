/*
 * Checks how PortOptionsFor carries a node's settings over into port options: device, port number
 * and lockbaud arrive unchanged, while the flow control word becomes an enum value.
 */
#include "door/port_options.h"

#include <string>

#include "gtest/gtest.h"

namespace door {
namespace {

TEST(PortOptionsTest, TheLineIsMadeFromDevicePortLockbaudAndFlowControl) {
  struct Case {
    std::string device;
    int16_t port;
    uint32_t lockbaud;
    std::string flow_control;  // as the settings hold it (upper case)
    ports::FlowControl flow;
  } cases[] = {
      {"", 0, 0, "", ports::FlowControl::kKeep},
      {"", 3, 57600, "RTSCTS", ports::FlowControl::kRtsCts},
      {"/dev/ttyUSB0", 1, 0, "XONXOFF", ports::FlowControl::kXonXoff},
      {"rfc2217://modem:7000", 0, 38400, "NONE", ports::FlowControl::kNone},
      // No flow control the door knows: the port's is kept, as without it.
      {"/dev/ttyS1", 0, 0, "HARDWARE", ports::FlowControl::kKeep},
  };
  for (const Case& c : cases) {
    // Each row has a different flow control word, so the word alone tells which row failed.
    SCOPED_TRACE(c.flow_control);
    verifier::VerifierSettings settings;
    settings.DEVICE = c.device;
    settings.PORT = c.port;
    settings.LOCKBAUD = c.lockbaud;
    settings.FLOWCONTROL = c.flow_control;
    const ports::PortOptions options = PortOptionsFor(settings);
    EXPECT_EQ(options.device, c.device);
    EXPECT_EQ(options.port_number, c.port);
    EXPECT_EQ(options.lockbaud, c.lockbaud);
    EXPECT_EQ(options.flow, c.flow);
    // Not a column of the table: the lock directory is the same constant for every row, whether
    // the device is empty, a path or a URL.
    EXPECT_EQ(options.lock_directory, ports::kUucpLockDirectory);
  }
}

}  // namespace
}  // namespace door
