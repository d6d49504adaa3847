/*
 * Checks the device name functions on literal names, with no device or network behind them. One
 * test covers the default name, one the sorting by scheme, and one the split together with the
 * reason given for each refusal. The last two run tables of cases through a single loop, so a new
 * case is one more row.
 */
#include "ports/device_name.h"

#include <string>

#include "gtest/gtest.h"

namespace ports {
namespace {

TEST(DeviceNameTest, EmptyDeviceIsTheSerialPortOfThePortNumber) {
  EXPECT_EQ(PortDeviceName("", 0), "/dev/ttyS0");
  EXPECT_EQ(PortDeviceName("", 3), "/dev/ttyS3");
  EXPECT_EQ(PortDeviceName("/dev/ttyUSB0", 3), "/dev/ttyUSB0");
  // A name that is given comes back unchanged, capitals included; the port number matters only
  // beside an empty one.
  EXPECT_EQ(PortDeviceName("rfc2217://Modem.Local:7000", 0), "rfc2217://Modem.Local:7000");
}

TEST(DeviceNameTest, KindOfPortFollowsTheScheme) {
  struct Case {
    const char* name;
    PortKind kind;
  } cases[] = {
      {"/dev/ttyUSB0", PortKind::kDevicePath},
      {"ttyS0", PortKind::kDevicePath},
      {"./modem://x", PortKind::kDevicePath},  // "." cannot start a scheme
      {"rfc2217://127.0.0.1:7000", PortKind::kRfc2217},
      {"RFC2217://modem:7000", PortKind::kRfc2217},
      {"socket://127.0.0.1:4000", PortKind::kUnknown},
      {"://x", PortKind::kDevicePath},
  };
  // The name goes into the message because every row fails on this same line.
  for (const Case& c : cases) EXPECT_EQ(KindOfPort(c.name), c.kind) << c.name;
}

TEST(DeviceNameTest, Rfc2217NameSplitsIntoHostAndPort) {
  struct Case {
    const char* name;
    bool split;
    const char* host;
    const char* port;
    const char* why;
  } cases[] = {
      {"rfc2217://127.0.0.1:7000", true, "127.0.0.1", "7000", ""},
      {"RFC2217://Modem.Local:7000/", true, "Modem.Local", "7000", ""},
      {"Rfc2217://[::1]:65535", true, "::1", "65535", ""},
      {"rfc2217://host:a:1", true, "host:a", "1", ""},
      {"rfc2217://127.0.0.1", false, "", "",
       "not a network port name (expected rfc2217://HOST:PORT)"},
      {"rfc2217://:4000", false, "", "", "not a network port name (expected rfc2217://HOST:PORT)"},
      {"rfc2217://[::1]4000", false, "", "",
       "not a network port name (expected rfc2217://HOST:PORT)"},
      {"rfc2217://h:123456", false, "", "",
       "not a network port name (expected rfc2217://HOST:PORT)"},
      {"rfc2217://h:0", false, "", "", "port number out of range"},
      {"rfc2217://h:65536", false, "", "", "port number out of range"},
      {"rfc2217://h:4000?timeout=3", false, "", "", "options after '?' are not supported"},
      {"rfc2217:/h:4000", false, "", "", "not a network port name (expected rfc2217://HOST:PORT)"},
      {"socket://h:4000", false, "", "", "not a network port name (expected rfc2217://HOST:PORT)"},
      {"/dev/ttyS0", false, "", "", "not a network port name (expected rfc2217://HOST:PORT)"},
      {"", false, "", "", "not a network port name (expected rfc2217://HOST:PORT)"},
  };
  // The rows 65535 and 65536 sit on either side of the upper limit. 123456 is refused for its six
  // digits before its value is looked at, so it gets the general reason and not the range one.
  for (const Case& c : cases) {
    // Fresh strings for each row, so none can pass on text left by the row before.
    std::string host, port, why;
    EXPECT_EQ(SplitRfc2217Name(c.name, &host, &port, &why), c.split) << c.name;
    if (c.split) {
      EXPECT_EQ(host, c.host) << c.name;
      EXPECT_EQ(port, c.port) << c.name;
    } else {
      EXPECT_EQ(why, c.why) << c.name;
    }
  }
}

}  // namespace
}  // namespace ports
