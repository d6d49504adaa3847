#include "ports/fd_line.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "gtest/gtest.h"
#include "platform/port_line.h"

namespace ports {
namespace {

using platform::MonotonicNs;

constexpr int64_t kMs = 1000000;

// A tick schedule whose next tick is `ahead_ns` away; it keeps the last
// boundary it gave.
struct FarTicks : platform::TickSchedule {
  int64_t ahead_ns = 20 * kMs;
  int64_t last_tick_ns = 0;
  int64_t NextTickNs() override { return last_tick_ns = MonotonicNs() + ahead_ns; }
};

// The least line over a descriptor: one end of a socket pair, the test
// holding the other, taken for a network line or a device; a protocol with
// one timer, due at `deadline_ns`.
class PairLine : public FdLine {
 public:
  explicit PairLine(platform::TickSchedule& ticks, bool device = false)
      : FdLine("pair", device ? Kind::kDevice : Kind::kSocket, ticks, 4096) {}
  ~PairLine() override {
    Close();
    if (peer >= 0) close(peer);
  }
  int peer = -1;
  int64_t deadline_ns = INT64_MAX;

 protected:
  bool OpenLine() override {
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, ends) != 0)
      return Fail("no socket pair");
    Adopt(platform::UniqueFd(ends[0]));
    peer = ends[1];
    return true;
  }
  void CloseLine() override {}
  void ApplyLineControl(uint8_t) override {}
  void ApplyDtr(bool) override {}
  void PurgeDevice() override {}
  void Absorb(std::string_view bytes) override { Keep(bytes); }
  void QueueByte(uint8_t byte) override { QueueOutput(std::string(1, static_cast<char>(byte))); }
  bool ReadCarrier() override { return true; }
  int64_t NextDeadlineNs() override { return deadline_ns; }
};

TEST(FdLineTest, ADeadLineWaitsForTheTickThoughItsProtocolHadATimerDue) {
  // The line dies with a timer of its protocol due (a purge the server
  // never confirmed): the protocol no longer runs, so its timer, in the
  // past for good, must not end every wait at once.
  FarTicks ticks;
  PairLine line(ticks);
  ASSERT_TRUE(line.Open()) << line.FailureReason();
  line.deadline_ns = MonotonicNs();
  close(line.peer);
  line.peer = -1;
  EXPECT_FALSE(line.Status().carrier) << "the hang-up is read";
  for (int round = 0; round < 3; ++round) {
    line.TransmitNoWait('x');  // a call that does not wait, so the peek does
    EXPECT_EQ(line.Peek(), -1);
    EXPECT_GE(MonotonicNs(), ticks.last_tick_ns) << "round " << round << " ended before the tick";
  }
}

TEST(FdLineTest, ADeadLineSaysWhyItDied) {
  FarTicks ticks;
  struct Case {
    const char* what;
    bool device;
    bool by_sending;  // the death found by a byte sent, else by a read
    const char* reason;
  };
  const Case cases[] = {
      {"a server that closes", false, false, "the server closed the connection"},
      {"a connection that fails", false, true, "the connection failed (Broken pipe)"},
      {"a device that hangs up", true, false, "the device hung up"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PairLine line(ticks, c.device);
    ASSERT_TRUE(line.Open()) << line.FailureReason();
    EXPECT_EQ(line.GoneReason(), "") << "while it lives";
    close(line.peer);
    line.peer = -1;
    if (c.by_sending) {
      EXPECT_TRUE(line.TransmitNoWait('x'));
    } else {
      EXPECT_FALSE(line.Status().carrier);
    }
    EXPECT_EQ(line.GoneReason(), c.reason);
    EXPECT_TRUE(line.TakeNotices().empty()) << "the lost carrier tells it";
    EXPECT_FALSE(line.Status().carrier);
    line.Close();
    EXPECT_EQ(line.GoneReason(), "") << "a closed line is no dead one";
  }
}

// A tick schedule whose time of the long bounds stands at `now_ns` until
// the test moves it on.
struct SteppedTicks : platform::TickSchedule {
  int64_t now_ns = 0;
  int64_t NextTickNs() override { return MonotonicNs() + 2 * kMs; }
  int64_t NowNs() override { return now_ns; }
};

// The peer reads nothing: the socket takes bytes until its buffer is full
// (EAGAIN), the line's room fills behind it, and nothing moves after that.
TEST(FdLineTest, AServerThatTakesNoOutputForTheStallBoundIsGone) {
  constexpr int64_t kSecond = 1000 * kMs;
  SteppedTicks ticks;
  PairLine line(ticks);
  ASSERT_TRUE(line.Open()) << line.FailureReason();
  int offered = 0;
  while (offered < (16 << 20) && line.TransmitNoWait('d')) ++offered;
  ASSERT_LT(offered, 16 << 20) << "the peer's side took everything";
  EXPECT_TRUE(line.Status().carrier);
  EXPECT_FALSE(line.Status().output_empty);
  ticks.now_ns = (platform::kOutputStallSeconds - 10) * kSecond;
  EXPECT_TRUE(line.Status().carrier) << "gone before the bound";
  EXPECT_FALSE(line.TransmitNoWait('d')) << "still full";
  EXPECT_TRUE(line.TakeNotices().empty());
  ticks.now_ns = (platform::kOutputStallSeconds + 1) * kSecond;
  EXPECT_FALSE(line.Status().carrier);
  EXPECT_TRUE(line.Status().output_empty);
  EXPECT_EQ(line.GoneReason(), "the server does not read its connection");
  EXPECT_EQ(line.TakeNotices(),
            std::vector<std::string>{"pair: the server does not read its connection"});
  line.Close();
}

}  // namespace
}  // namespace ports
