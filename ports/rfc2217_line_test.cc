#include "ports/rfc2217_line.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "gtest/gtest.h"
#include "platform/real_clock.h"

namespace ports {
namespace {

using platform::LineStatus;
using platform::MonotonicNs;
using platform::PortLine;

using namespace std::string_literals;

constexpr int64_t kMs = 1000000;

// Telnet's command byte: a command starts with it, and a data byte FFh is sent doubled.
const std::string kIac = "\xFF";
const std::string kSe = kIac + "\xF0";
// Frames a COM-PORT-OPTION message: a body of 02h 07h becomes FFh FAh 2Ch 02h 07h FFh F0h.
std::string Sb(const std::string& body) {
  return kIac + "\xFA\x2C" + body + kSe;
}

// What a server that agrees to everything says first: binary and
// suppress-go-ahead both ways, the COM-PORT-OPTION, the mask taken and the
// modem state.
std::string Greeting(bool carrier) {
  // The s suffix keeps the zero bytes, at which a plain C string would end. A reply's command is
  // the request's plus 100, so 6Fh (111) answers the mask request 0Bh (11), and 6Bh (107) carries
  // the modem state, where bit 80h is the carrier.
  return "\xFF\xFD\x00\xFF\xFB\x00\xFF\xFD\x03\xFF\xFB\x03\xFF\xFD\x2C"s + Sb("\x6F\x88") +
         Sb(carrier ? "\x6B\x80" : "\x6B\x00"s);
}

platform::TickSchedule& Ticks() {
  static platform::RealClock clock;
  return clock;
}

// A scripted server on a loopback port the system chose. It says its
// greeting as soon as a client connects, then reads everything the client
// sends in the background and answers each rate, format and flow-control
// request as it came, or as `answers` says (an empty answer: none).
class ScriptedServer {
 public:
  // Listens from construction on, so a client that connects before the thread reaches accept waits
  // in the backlog and is not refused.
  ScriptedServer() {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(listener_, 4) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      std::abort();
    }
    port_ = ntohs(address.sin_port);
  }
  ~ScriptedServer() {
    HangUp();
    close(listener_);
  }
  std::string url() const { return "rfc2217://127.0.0.1:" + std::to_string(port_); }

  // Accepts the next client in the background and sends it `greeting`
  // (and closes the connection at once when `hang_up`).
  void Expect(std::string greeting, bool hang_up = false) {
    server_ = std::thread([this, greeting, hang_up] {
      peer_ = accept(listener_, nullptr, nullptr);
      connected_ = true;
      Send(greeting);
      if (hang_up) {
        shutdown(peer_, SHUT_RDWR);
        return;
      }
      Serve();
    });
  }
  // Accepts the next client in the background, sends it `greeting` and
  // then `block` again and again, as fast as the connection takes it,
  // reading nothing: until HangUp, or kMostFlooded bytes.
  void ExpectFlood(std::string greeting, std::string block) {
    server_ = std::thread([this, greeting, block] {
      peer_ = accept(listener_, nullptr, nullptr);
      connected_ = true;
      Send(greeting);
      std::string chunk;
      while (chunk.size() < 4096) chunk += block;
      for (size_t sent = 0; !stop_ && sent < kMostFlooded;) {
        const ssize_t n = send(peer_, chunk.data(), chunk.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
          sent += size_t(n);
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
          pollfd entry{peer_, POLLOUT, 0};
          poll(&entry, 1, 10);
        } else {
          break;
        }
      }
    });
  }
  // A receive buffer as small as the system allows for the clients to
  // come, and small segments (the client's kernel sizes its send buffer by
  // them), so that a server that does not read stops taking bytes soon.
  void ReceiveLittle() {
    const int size = 1;
    setsockopt(listener_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    const int segment = 536;
    setsockopt(listener_, IPPROTO_TCP, TCP_MAXSEG, &segment, sizeof segment);
  }
  // Waits until the client's side has taken everything sent to it.
  bool AllTaken() {
    for (int i = 0; i < 2000; ++i) {
      int queued = 0;
      if (ioctl(peer_, TIOCOUTQ, &queued) == 0 && queued == 0) return true;
      Pause();
    }
    return false;
  }

  // The answer to a request body ("\x01" plus the rate, say) in place of
  // the request's own value.
  std::map<std::string, std::string> answers;

  void Send(const std::string& bytes) {
    ASSERT_EQ(send(peer_, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size()));
  }
  // Everything the client sent so far, waiting until it holds `wanted`.
  std::string ReceivedWith(const std::string& wanted) {
    for (int i = 0; i < 2000; ++i) {
      {
        std::lock_guard<std::mutex> hold(mutex_);
        if (received_.find(wanted) != std::string::npos || closed_) return received_;
      }
      Pause();
    }
    std::lock_guard<std::mutex> hold(mutex_);
    return received_;
  }
  bool ClientClosed() {
    for (int i = 0; i < 2000 && !closed_; ++i) Pause();
    return closed_;
  }
  void HangUp() {
    stop_ = true;
    if (peer_ >= 0) shutdown(peer_, SHUT_RDWR);
    if (server_.joinable()) server_.join();
    if (peer_ >= 0) close(peer_);
    peer_ = -1;
  }

 private:
  static void Pause() {
    const timespec pause{0, 10 * kMs};
    nanosleep(&pause, nullptr);
  }
  void Serve() {
    // What is not yet parsed; a request cut in two by TCP stays here until its rest arrives.
    std::string pending;
    char chunk[4096];
    for (;;) {
      const ssize_t n = recv(peer_, chunk, sizeof chunk, 0);
      if (n <= 0) break;
      {
        std::lock_guard<std::mutex> hold(mutex_);
        received_.append(chunk, size_t(n));
      }
      pending.append(chunk, size_t(n));
      // Answer every whole request of the COM-PORT-OPTION.
      for (size_t start; (start = pending.find(kIac + "\xFA\x2C")) != std::string::npos;) {
        const size_t end = pending.find(kSe, start);
        if (end == std::string::npos) break;
        // For FFh FAh 2Ch 02h 07h FFh F0h, start is 0 and end is 5: the body is the 2 bytes from
        // 3, and 7 bytes are erased below.
        const std::string body = pending.substr(start + 3, end - start - 3);
        pending.erase(0, end + 2);
        // Only rate, data size, parity, stop size and control (1 to 5) are answered here. Greeting
        // has already answered the mask, and a purge is left for the test to confirm when it
        // chooses.
        if (body.empty() || body[0] < 1 || body[0] > 5) continue;
        const auto replaced = answers.find(body);
        const std::string answer = replaced == answers.end() ? body : replaced->second;
        if (answer.empty()) continue;
        std::string reply = answer;
        // The reply to command 2 is numbered 102, and so on for the others.
        reply[0] = static_cast<char>(reply[0] + 100);
        Send(Sb(reply));
      }
    }
    // Set after the last append, so a reader that sees it also has the whole of received_.
    closed_ = true;
    shutdown(peer_, SHUT_WR);  // and the server's side ends too
  }

  int listener_ = -1;
  int peer_ = -1;
  int port_ = 0;
  std::thread server_;
  std::mutex mutex_;
  std::string received_;
  std::atomic<bool> connected_{false};
  std::atomic<bool> closed_{false};
  std::atomic<bool> stop_{false};
  // Far more than the client's kernel and its queue take from a server
  // that does not read; a client that kept every answer would hold as
  // much.
  static constexpr size_t kMostFlooded = 32 << 20;
};

int PeekUntilByte(PortLine& line) {
  for (int i = 0; i < 5000; ++i) {
    int byte = line.Peek();
    if (byte >= 0) return byte;
  }
  return -1;
}

bool OutputBecomesEmpty(PortLine& line) {
  for (int i = 0; i < 5000; ++i) {
    if (line.Status().output_empty) return true;
  }
  return false;
}

bool CarrierBecomes(PortLine& line, bool carrier) {
  for (int i = 0; i < 5000; ++i) {
    if (line.Status().carrier == carrier) return true;
  }
  return false;
}

TEST(Rfc2217LineTest, NegotiatesAndAsksForCarrierNotifications) {
  ScriptedServer server;
  server.Expect(Greeting(true));
  Rfc2217Line line(server.url(), 0, FlowControl::kKeep, Ticks());
  ASSERT_TRUE(line.Open()) << line.FailureReason();
  // Command 0Bh sets the modem state mask; 88h is carrier detect (80h) plus its change (08h).
  const std::string mask = Sb("\x0B\x88");
  const std::string sent = server.ReceivedWith(mask);
  EXPECT_NE(sent.find("\xFF\xFB\x00"s), std::string::npos) << "WILL BINARY";
  EXPECT_NE(sent.find("\xFF\xFB\x2C"), std::string::npos) << "WILL COM-PORT-OPTION";
  EXPECT_NE(sent.find(mask), std::string::npos) << "carrier detect and its change";
  EXPECT_EQ(sent.find(Sb("\x01"s)), std::string::npos) << "no rate without a lock";
  LineStatus status = line.Status();
  EXPECT_TRUE(status.carrier);
  EXPECT_FALSE(status.input_ready);
  EXPECT_TRUE(OutputBecomesEmpty(line));
  EXPECT_TRUE(line.TakeNotices().empty());
}

TEST(Rfc2217LineTest, CarrierAndDataArriveThroughTheSocketBothWays) {
  ScriptedServer server;
  server.Expect(Greeting(true));
  Rfc2217Line line(server.url(), 0, FlowControl::kKeep, Ticks());
  ASSERT_TRUE(line.Open()) << line.FailureReason();

  server.Send("\xFF\xF1" + Sb("\x6B\x08") + "\xFF\xFF" + "b");  // NOP, carrier off, FFh, data
  EXPECT_EQ(PeekUntilByte(line), 0xFF);
  EXPECT_EQ(line.Peek(), 0xFF) << "peeking does not consume";
  // No polling is needed: the carrier message stood before the FFh in the stream, so it was
  // handled by the time that byte could be read.
  EXPECT_FALSE(line.Status().carrier);
  server.Send(Sb("\x6B\x88"));
  EXPECT_TRUE(CarrierBecomes(line, true));
  EXPECT_TRUE(line.TransmitNoWait(0xFF));
  EXPECT_TRUE(line.TransmitNoWait('A'));
  // The literals are split because "\xFFA" would be read as one hex escape; FFh goes out doubled
  // and 'A' as it is.
  EXPECT_NE(server
                .ReceivedWith("\xFF\xFF"
                              "A")
                .find("\xFF\xFF"
                      "A"),
            std::string::npos);
}

TEST(Rfc2217LineTest, PurgeDropsWhatTheServerSentBeforeConfirming) {
  ScriptedServer server;
  server.Expect(Greeting(true));
  Rfc2217Line line(server.url(), 0, FlowControl::kKeep, Ticks());
  ASSERT_TRUE(line.Open()) << line.FailureReason();

  server.Send("old");
  ASSERT_EQ(PeekUntilByte(line), 'o');
  line.PurgeInput();
  EXPECT_EQ(line.Peek(), -1);
  const std::string purge = Sb("\x0C\x01");
  EXPECT_NE(server.ReceivedWith(purge).find(purge), std::string::npos);
  // The server script does not confirm purges, so this test places the confirmation (70h, 112 = 12
  // + 100) itself: "late" comes before it and is dropped, and 'n' is the first byte kept.
  server.Send("late" + Sb("\x70\x01") + "new");
  EXPECT_EQ(PeekUntilByte(line), 'n');
}

TEST(Rfc2217LineTest, LineControlWaitsForTheAnswersAndNamesWhatWasNotTaken) {
  ScriptedServer server;
  server.answers["\x02\x07"] = "\x02\x08";  // seven bits asked, eight kept
  server.Expect(Greeting(true));
  Rfc2217Line line(server.url(), 0, FlowControl::kKeep, Ticks());
  ASSERT_TRUE(line.Open()) << line.FailureReason();
  line.SetDtr(false);
  line.SetDtr(true);
  // BEh is 101 11 1 10 in binary: rate code 5, parity code 3, the second stop bit and length code
  // 2.
  line.SetLineControl(0xBE);  // 2400, even parity, two stop bits, seven bits
  // The answers came before SetLineControl returned: its notice is there.
  const std::vector<std::string> notices = line.TakeNotices();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0], server.url() + ": the server set the data size to 8, not 7");
  // The rate travels as four bytes, high byte first: 0960h is 9 * 256 + 96 = 2400. One joined
  // string also checks that the requests follow each other in this order.
  const std::string expected = Sb("\x05\x09") + Sb("\x05\x08") + Sb("\x01\x00\x00\x09\x60"s) +
                               Sb("\x02\x07") + Sb("\x03\x03") + Sb("\x04\x02");
  EXPECT_NE(server.ReceivedWith(expected).find(expected), std::string::npos);
}

TEST(Rfc2217LineTest, LockedRateAndFlowControlAreSetAtOpenAndPutBackAtRelease) {
  ScriptedServer server;
  // Value 0 asks for the setting, so the line finds kNone and has that to put back at close.
  server.answers["\x05\x00"s] = "\x05\x01";  // the port has no flow control
  server.Expect(Greeting(true));
  Rfc2217Line line(server.url(), 115200, FlowControl::kRtsCts, Ticks());
  ASSERT_TRUE(line.Open()) << line.FailureReason();
  EXPECT_EQ(line.found_flow(), FlowControl::kNone);
  EXPECT_TRUE(line.TakeNotices().empty());
  line.SetLineControl(0x43);  // ignored: the port is locked
  line.Close();
  EXPECT_TRUE(server.ClientClosed());
  const std::string sent = server.ReceivedWith("");
  // 0001C200h is 65536 + 49664 = 115200; after it come the question for the flow control and the
  // change to RTS/CTS.
  const std::string open = Sb("\x01\x00\x01\xC2\x00"s) + Sb("\x05\x00"s) + Sb("\x05\x03");
  EXPECT_NE(sent.find(open), std::string::npos) << "115200, the flow control asked and set";
  // Searched from the opening requests on, so that only a later restore can match.
  EXPECT_NE(sent.find(Sb("\x05\x01"), sent.find(open)), std::string::npos) << "put back";
  EXPECT_EQ(sent.find(Sb("\x01\x00\x00\x01\x2C"s)), std::string::npos) << "no 300 from 00h";
  EXPECT_EQ(sent.find(Sb("\x02"s)), std::string::npos) << "no format from 00h";
}

TEST(Rfc2217LineTest, ARequestWithoutAnAnswerIsSentAgainAndThenNamed) {
  ScriptedServer server;
  server.answers["\x01\x00\x01\xC2\x00"s] = "";  // never answered
  server.Expect(Greeting(true));
  Rfc2217Line line(server.url(), 115200, FlowControl::kKeep, Ticks());
  ASSERT_TRUE(line.Open()) << line.FailureReason();
  const std::vector<std::string> notices = line.TakeNotices();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0],
            server.url() + ": the server did not answer the request to set the rate to 115200");
  const std::string rate = Sb("\x01\x00\x01\xC2\x00"s);
  const std::string sent = server.ReceivedWith(rate);
  EXPECT_NE(sent.find(rate, sent.find(rate) + 1), std::string::npos) << "sent twice";
}

TEST(Rfc2217LineTest, ServerGoingAwayIsALostCarrier) {
  ScriptedServer server;
  server.Expect(Greeting(true));
  Rfc2217Line line(server.url(), 0, FlowControl::kKeep, Ticks());
  ASSERT_TRUE(line.Open()) << line.FailureReason();
  server.Send("z");
  ASSERT_EQ(PeekUntilByte(line), 'z');
  EXPECT_EQ(line.GoneReason(), "");
  server.HangUp();
  EXPECT_TRUE(CarrierBecomes(line, false));
  EXPECT_EQ(line.GoneReason(), "the server closed the connection");
  LineStatus status = line.Status();
  EXPECT_TRUE(status.output_empty);
  EXPECT_TRUE(line.TransmitNoWait('x')) << "bytes for nobody are taken and dropped";
  EXPECT_EQ(line.Peek(), 'z') << "what had arrived can still be read";
  line.PurgeInput();
  EXPECT_EQ(line.Peek(), -1);
  line.Close();
}

TEST(Rfc2217LineTest, CloseSendsWhatIsQueuedAndEndsTheConnection) {
  ScriptedServer server;
  server.Expect(Greeting(true));
  Rfc2217Line line(server.url(), 0, FlowControl::kKeep, Ticks());
  ASSERT_TRUE(line.Open()) << line.FailureReason();
  for (char c : std::string("bye")) line.TransmitNoWait(uint8_t(c));
  line.Close();
  EXPECT_TRUE(server.ClientClosed());
  EXPECT_NE(server.ReceivedWith("bye").find("bye"), std::string::npos);
}

// The poll discipline, counted: a poll that finds nothing new waits, but
// never right after a call that waited.
struct CountingTicks : platform::TickSchedule {
  int64_t ahead_ns = 2 * kMs;
  int asks = 0;
  // Asked for the end of a wait, so the number of calls stands for the number of waits.
  int64_t NextTickNs() override {
    ++asks;
    return MonotonicNs() + ahead_ns;
  }
};

TEST(Rfc2217LineTest, APollWaitsOnceARound) {
  ScriptedServer server;
  server.Expect(Greeting(true));
  CountingTicks ticks;
  Rfc2217Line line(server.url(), 0, FlowControl::kKeep, ticks);
  ASSERT_TRUE(line.Open()) << line.FailureReason();
  ASSERT_TRUE(OutputBecomesEmpty(line));
  // Open on an open line is a call that never waits: each case starts
  // after it.
  struct Case {
    const char* rounds;  // S a status, P a peek, T a byte transmitted
    int waits;
  };
  const Case cases[] = {
      {"SPSPSPSP", 4},  // keyed input: the peek waits
      {"SSSSSS", 3},    // the carrier wait: every other status
      {"PPPP", 2},      // keyed input of a local logon
      {"STSTST", 0},    // something happens between the polls
  };
  for (const Case& c : cases) {
    line.Open();
    // Cleared after Open so only the round's own polls count. In "PPPP" two of four peeks wait,
    // since one that follows a waiting call returns at once.
    ticks.asks = 0;
    for (const char* call = c.rounds; *call != '\0'; ++call) {
      if (*call == 'S') line.Status();
      if (*call == 'P') line.Peek();
      if (*call == 'T') line.TransmitNoWait('.');
    }
    EXPECT_EQ(ticks.asks, c.waits) << c.rounds;
  }
}

TEST(Rfc2217LineTest, AWaitEndsAtTheTickOrWithTheByteThatArrives) {
  ScriptedServer server;
  server.Expect(Greeting(true));
  CountingTicks ticks;
  ticks.ahead_ns = 30 * kMs;
  Rfc2217Line line(server.url(), 0, FlowControl::kKeep, ticks);
  ASSERT_TRUE(line.Open()) << line.FailureReason();
  ASSERT_TRUE(OutputBecomesEmpty(line));
  line.Open();
  int64_t start = MonotonicNs();
  EXPECT_EQ(line.Peek(), -1);
  EXPECT_GE(MonotonicNs() - start, 30 * kMs) << "the wait lasted until the tick";
  ticks.ahead_ns = 3000 * kMs;
  std::thread typist([&server] {
    const timespec pause{0, 50 * kMs};
    nanosleep(&pause, nullptr);
    server.Send("k");
  });
  // Stands between the peek that waited and the next one, which may then wait again.
  line.Status();
  start = MonotonicNs();
  EXPECT_EQ(line.Peek(), 'k');
  EXPECT_LT(MonotonicNs() - start, 3000 * kMs) << "the byte ended the wait";
  // Joined before the variable is reused: assigning to a joinable std::thread ends the program.
  typist.join();
  // A carrier change is news too.
  typist = std::thread([&server] {
    const timespec pause{0, 50 * kMs};
    nanosleep(&pause, nullptr);
    server.Send(Sb("\x6B\x08"));
  });
  line.Open();
  // The first status after Open does not wait and still sees the carrier; the second waits and
  // returns with the change.
  EXPECT_TRUE(line.Status().carrier);
  start = MonotonicNs();
  EXPECT_FALSE(line.Status().carrier);
  EXPECT_LT(MonotonicNs() - start, 3000 * kMs);
  typist.join();
}

TEST(Rfc2217LineTest, FailedOpenNamesTheServerAndTheReason) {
  {
    ScriptedServer server;
    // The server agrees to binary but refuses the COM-PORT-OPTION, so the client never becomes
    // ready.
    server.Expect("\xFF\xFE\x2C"s + "\xFF\xFD\x00\xFF\xFB\x00"s);  // DONT COM-PORT-OPTION
    Rfc2217Line line(server.url(), 0, FlowControl::kKeep, Ticks());
    EXPECT_FALSE(line.Open());
    EXPECT_EQ(line.FailureReason(), server.url() + ": no RFC 2217 answer from the server");
  }
  {
    ScriptedServer server;
    server.Expect("", /*hang_up=*/true);
    Rfc2217Line line(server.url(), 0, FlowControl::kKeep, Ticks());
    EXPECT_FALSE(line.Open());
    EXPECT_EQ(line.FailureReason(), server.url() + ": the server closed the connection");
  }
  {
    // ser2net's refusal: the option agreed, a line of text, the close.
    ScriptedServer server;
    // The option bytes and the line end do not show in the reason; only the text does.
    server.Expect(
        "\xFF\xFB\x03\xFF\xFD\x03\xFF\xFD\x00\xFF\xFB\x00\xFF\xFD\x2C"s + "Port already in use\r\n",
        /*hang_up=*/true);
    Rfc2217Line line(server.url(), 0, FlowControl::kKeep, Ticks());
    EXPECT_FALSE(line.Open());
    EXPECT_EQ(line.FailureReason(),
              server.url() + ": the server closed the connection: Port already in use");
  }
  {
    // A bound socket that does not listen refuses connections, and keeps
    // the port from being handed to anyone else meanwhile.
    int holder = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&address), length), 0);
    getsockname(holder, reinterpret_cast<sockaddr*>(&address), &length);
    std::string url = "rfc2217://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    Rfc2217Line line(url, 0, FlowControl::kKeep, Ticks());
    EXPECT_FALSE(line.Open());
    EXPECT_EQ(line.FailureReason(), url + ": Connection refused");
    close(holder);
  }
  struct Case {
    const char* url;
    const char* reason;
  };
  const Case cases[] = {
      {"rfc2217://127.0.0.1", "not a network port name (expected rfc2217://HOST:PORT)"},
      {"rfc2217://:4000", "not a network port name (expected rfc2217://HOST:PORT)"},
      {"rfc2217://127.0.0.1:40x", "not a network port name (expected rfc2217://HOST:PORT)"},
      {"rfc2217://127.0.0.1:0", "port number out of range"},
      {"rfc2217://127.0.0.1:4000?timeout=3", "options after '?' are not supported"},
  };
  // These names fail while being split, before any connection is tried, so they need no server.
  for (const Case& c : cases) {
    Rfc2217Line line(c.url, 0, FlowControl::kKeep, Ticks());
    EXPECT_FALSE(line.Open());
    EXPECT_EQ(line.FailureReason(), std::string(c.url) + ": " + c.reason);
  }
}

// Offers of an option the client does not have: each is refused with
// three bytes of its own.
const std::string kOffer = "\xFF\xFB\x63"s;
const std::string kRefusal = "\xFF\xFE\x63"s;

size_t CountOf(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// A tick schedule with short ticks.
struct ShortTicks : platform::TickSchedule {
  int64_t NextTickNs() override { return MonotonicNs() + 2 * kMs; }
};

TEST(Rfc2217LineTest, OnePollReadsOneRoundAndLeavesTheRestForTheNext) {
  ScriptedServer server;
  server.Expect(Greeting(true));
  ShortTicks ticks;
  Rfc2217Line line(server.url(), 0, FlowControl::kKeep, ticks);
  ASSERT_TRUE(line.Open()) << line.FailureReason();
  std::string offers;
  for (int i = 0; i < 20000; ++i) offers += kOffer;
  server.Send(offers);
  ASSERT_TRUE(server.AllTaken());
  // One poll's refusals, then a byte that marks where they end: sending
  // reads nothing.
  line.Status();
  line.TransmitNoWait('!');
  const std::string sent = server.ReceivedWith("!");
  const size_t refused = CountOf(sent.substr(0, sent.find('!')), kRefusal);
  EXPECT_GT(refused, 0u);
  EXPECT_LE(refused, FdLine::kReadRound / kOffer.size());
  // The polls after it take the rest, a round each.
  for (int i = 0; i < 50; ++i) line.Status();
  line.TransmitNoWait('#');
  EXPECT_EQ(CountOf(server.ReceivedWith("#"), kRefusal), 20000u);
  EXPECT_TRUE(line.Status().carrier);
}

// Polls a line until its carrier is gone, as a waiting door does.
bool GoesAway(PortLine& line) {
  for (int i = 0; i < 10000; ++i) {
    if (!line.Status().carrier) return true;
  }
  return false;
}

TEST(Rfc2217LineTest, AServerThatBreaksTheTelnetProtocolIsGoneAndSaysSo) {
  // A compressed stream, which the client refused, of bytes that are no
  // compressed stream at all; at the open, and once the line is open.
  const std::string compressed = "\xFF\xFA\x56\xFF\xF0garbage"s;
  const std::string reason = ": the server broke the Telnet protocol";
  {
    ScriptedServer server;
    server.Expect("\xFF\xFD\x00\xFF\xFB\x00"s + compressed);
    Rfc2217Line line(server.url(), 0, FlowControl::kKeep, Ticks());
    EXPECT_FALSE(line.Open());
    EXPECT_EQ(line.FailureReason(), server.url() + reason);
  }
  ScriptedServer server;
  server.Expect(Greeting(true));
  ShortTicks ticks;
  Rfc2217Line line(server.url(), 0, FlowControl::kKeep, ticks);
  ASSERT_TRUE(line.Open()) << line.FailureReason();
  server.Send(compressed);
  EXPECT_TRUE(GoesAway(line));
  EXPECT_EQ(line.TakeNotices(), std::vector<std::string>{server.url() + reason});
  EXPECT_EQ(": " + line.GoneReason(), reason);
}

TEST(Rfc2217LineTest, AServerThatAsksWithoutEndAndDoesNotReadIsGone) {
  ScriptedServer server;
  server.ReceiveLittle();
  server.ExpectFlood(Greeting(true), kOffer);
  ShortTicks ticks;
  Rfc2217Line line(server.url(), 0, FlowControl::kKeep, ticks);
  ASSERT_TRUE(line.Open()) << line.FailureReason();
  ASSERT_TRUE(GoesAway(line)) << "the answers pile up for ever";
  const LineStatus status = line.Status();
  EXPECT_TRUE(status.output_empty) << "a dead line's output goes nowhere";
  EXPECT_TRUE(line.TransmitNoWait('x'));
  EXPECT_EQ(line.TakeNotices(),
            std::vector<std::string>{server.url() + ": the server does not read its connection"});
  EXPECT_EQ(line.GoneReason(), "the server does not read its connection");
  line.Close();
  EXPECT_EQ(line.GoneReason(), "") << "a closed line is no dead one";
}

TEST(Rfc2217LineTest, AnOpenAgainstAServerThatAsksWithoutEndAndDoesNotReadFails) {
  ScriptedServer server;
  server.ReceiveLittle();
  server.ExpectFlood("", kOffer + "\xFF\xFD\x63"s);
  Rfc2217Line line(server.url(), 0, FlowControl::kKeep, Ticks());
  EXPECT_FALSE(line.Open());
  EXPECT_EQ(line.FailureReason(), server.url() + ": the server does not read its connection");
  EXPECT_TRUE(line.TakeNotices().empty()) << "said once, as the failure";
}

}  // namespace
}  // namespace ports
