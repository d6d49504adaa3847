#include "platform/syslog_socket.h"

#include <sys/socket.h>
#include <sys/un.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "platform/unique_fd.h"
#include "testing/scratch_dir.h"
#include "testing/virtual_clock.h"

namespace platform {
namespace {

using Sent = SyslogSocket::Sent;

// A datagram socket bound at a path of the test's own, standing in for the
// system log's /dev/log.
class ListeningSocket {
 public:
  explicit ListeningSocket(const std::string& path)
      : path_(path), fd_(socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)) {
    sockaddr_un address = Address(path);
    if (!fd_.is_open() ||
        bind(fd_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
      ADD_FAILURE() << path << ": " << std::strerror(errno);
  }

  // Every datagram waiting, in order.
  std::vector<std::string> Received() {
    std::vector<std::string> got;
    char data[4096];
    for (;;) {
      const ssize_t size = recv(fd_.get(), data, sizeof data, 0);
      if (size < 0) break;
      got.emplace_back(data, static_cast<size_t>(size));
    }
    return got;
  }

  static sockaddr_un Address(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    return address;
  }

 private:
  std::string path_;
  UniqueFd fd_;
};

TEST(SyslogDatagramTest, TheFormSyslogWrites) {
  EXPECT_EQ(SyslogDatagram(SyslogPriority::kInfo, {2024, 12, 21, 14, 5, 9, 50}, "ringhold", 4242,
                           "/var/lib/bbs/node1: VALIDATED - Joe Caller at 5550142"),
            "<14>Dec 21 14:05:09 ringhold[4242]: /var/lib/bbs/node1: VALIDATED - Joe Caller at "
            "5550142");
  // Facility user with warning; a day of one digit is padded with a blank.
  EXPECT_EQ(SyslogDatagram(SyslogPriority::kWarning, {2025, 1, 5, 0, 0, 0, 0}, "ringhold", 7, "x"),
            "<12>Jan  5 00:00:00 ringhold[7]: x");
}

TEST(SyslogDatagramTest, ALongLineIsCutAtTheStartOfACharacter) {
  const std::string head = "<14>Dec 21 14:05:00 ringhold[1]: ";
  const LocalDateTime now{2024, 12, 21, 14, 5, 0, 0};
  // Exactly the bound: kept whole.
  const std::string fits(kLongestSyslogDatagram - head.size(), 'a');
  EXPECT_EQ(SyslogDatagram(SyslogPriority::kInfo, now, "ringhold", 1, fits), head + fits);
  // "é" (two bytes) across the bound is left out whole.
  const std::string over(kLongestSyslogDatagram - head.size() - 1, 'a');
  EXPECT_EQ(SyslogDatagram(SyslogPriority::kInfo, now, "ringhold", 1, over + "\xC3\xA9zzz"),
            head + over);
}

TEST(SyslogSocketTest, SendsOneDatagramTimedByTheClock) {
  fakes::ScratchDir dir;
  ListeningSocket log(dir.File("log"));
  fakes::VirtualClock clock({2024, 12, 21, 14, 5, 0, 0});
  clock.Advance(61.5);
  SyslogSocket socket(clock, "ringhold", 321, dir.File("log"));
  EXPECT_EQ(socket.Send(SyslogPriority::kWarning, "node: ABORTED: NO FOSSIL"), Sent::kSent);
  socket.Write(SyslogPriority::kInfo, "node: VALIDATED");
  EXPECT_EQ(log.Received(),
            (std::vector<std::string>{"<12>Dec 21 14:06:01 ringhold[321]: node: ABORTED: NO FOSSIL",
                                      "<14>Dec 21 14:06:01 ringhold[321]: node: VALIDATED"}));
}

// Where there is no system log to take the line: no file, a socket file
// nobody is bound to any more, a plain file, a path too long for a socket's
// address.
TEST(SyslogSocketTest, NoSocketIsNothing) {
  fakes::ScratchDir dir;
  fakes::VirtualClock clock;
  { ListeningSocket gone(dir.File("gone")); }
  dir.Write("plain", "not a socket");
  for (const std::string& path : {dir.File("none"), dir.File("gone"), dir.File("plain"),
                                  dir.File(std::string(120, 'x')), std::string()}) {
    SyslogSocket socket(clock, "ringhold", 1, path);
    EXPECT_EQ(socket.Send(SyslogPriority::kInfo, "lost"), Sent::kNoSocket) << path;
  }
  EXPECT_EQ(dir.Read("plain"), "not a socket");
}

// A system log that has stopped reading: its queue is full, and the line is
// dropped at once instead of waiting for room (a wait here would hang the
// test). The lines already queued are the only ones there.
TEST(SyslogSocketTest, AFullQueueDropsTheLineWithoutWaiting) {
  fakes::ScratchDir dir;
  ListeningSocket log(dir.File("log"));
  const sockaddr_un address = ListeningSocket::Address(dir.File("log"));
  // Fill the queue: each sender sends until it may not; a new sender that
  // may not send at all has met the full queue, not its own buffer's end.
  std::vector<UniqueFd> senders;
  size_t queued = 0;
  bool full = false;
  for (int round = 0; round < 64 && !full; ++round) {
    senders.emplace_back(socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    const int fd = senders.back().get();
    ASSERT_GE(fd, 0) << std::strerror(errno);
    size_t sent = 0;
    while (sendto(fd, "q", 1, MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&address),
                  sizeof address) == 1)
      ++sent;
    ASSERT_TRUE(errno == EAGAIN || errno == EWOULDBLOCK) << std::strerror(errno);
    queued += sent;
    full = sent == 0;
  }
  ASSERT_TRUE(full);
  fakes::VirtualClock clock;
  SyslogSocket socket(clock, "ringhold", 1, dir.File("log"));
  EXPECT_EQ(socket.Send(SyslogPriority::kWarning, "dropped"), Sent::kWouldBlock);
  socket.Write(SyslogPriority::kInfo, "dropped too");
  const std::vector<std::string> got = log.Received();
  EXPECT_EQ(got.size(), queued);
  for (const std::string& datagram : got) EXPECT_EQ(datagram, "q");
  // Once there is room again, a line goes through.
  EXPECT_EQ(socket.Send(SyslogPriority::kInfo, "sent"), Sent::kSent);
  EXPECT_EQ(log.Received(), (std::vector<std::string>{"<14>Dec 21 14:05:00 ringhold[1]: sent"}));
}

}  // namespace
}  // namespace platform
