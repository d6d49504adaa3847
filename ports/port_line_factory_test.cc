#include "ports/port_line_factory.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "gtest/gtest.h"
#include "platform/real_clock.h"
#include "testing/scratch_dir.h"

namespace ports {
namespace {

using fakes::ScratchDir;

platform::TickSchedule& Ticks() {
  // Static, because the lines keep using the schedule they are given and it must outlive them.
  static platform::RealClock clock;
  return clock;
}

TEST(PortLineFactoryTest, DevicePathMakesASerialLine) {
  ScratchDir dir;
  PortOptions options;
  options.device = dir.File("ttyS3");
  options.lock_directory = dir.path();
  auto line = MakePortLine(options, Ticks());
  ASSERT_NE(line, nullptr);
  EXPECT_FALSE(line->Open());
  EXPECT_EQ(line->FailureReason(), dir.File("ttyS3") + ": No such file or directory");
}

TEST(PortLineFactoryTest, NetworkNameMakesAnRfc2217Line) {
  int holder = socket(AF_INET, SOCK_STREAM, 0);  // bound, not listening: refuses
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The address still has port 0, so bind picks a free port and getsockname below reads back which
  // one.
  socklen_t length = sizeof address;
  ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&address), length), 0);
  getsockname(holder, reinterpret_cast<sockaddr*>(&address), &length);
  const std::string port = std::to_string(ntohs(address.sin_port));
  for (std::string url : {"rfc2217://127.0.0.1:" + port, "RFC2217://127.0.0.1:" + port}) {
    PortOptions options;
    options.device = url;
    // Set beside a full URL to show that the number does not alter the name.
    options.port_number = 5;
    auto line = MakePortLine(options, Ticks());
    EXPECT_FALSE(line->Open());
    EXPECT_EQ(line->FailureReason(), url + ": Connection refused");
  }
  close(holder);
}

TEST(PortLineFactoryTest, OtherUrlKindsFailToOpenWithAReason) {
  PortOptions options;
  options.device = "socket://127.0.0.1:4000";
  auto line = MakePortLine(options, Ticks());
  EXPECT_FALSE(line->Open());
  EXPECT_EQ(line->FailureReason(),
            "socket://127.0.0.1:4000: unknown kind of port (use a device path or "
            "rfc2217://HOST:PORT)");
}

}  // namespace
}  // namespace ports
