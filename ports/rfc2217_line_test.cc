#include "ports/rfc2217_line.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "gtest/gtest.h"

namespace ports {
namespace {

using platform::LineStatus;
using platform::PortLine;

using namespace std::string_literals;

const std::string kIac = "\xFF";
const std::string kSe = kIac + "\xF0";
std::string Sb(const std::string& body) {
  return kIac + "\xFA\x2C" + body + kSe;
}

// What a server that agrees to everything says first: binary and
// suppress-go-ahead both ways, the COM-PORT-OPTION, and the modem state.
std::string Greeting(bool carrier) {
  return "\xFF\xFD\x00\xFF\xFB\x00\xFF\xFD\x03\xFF\xFB\x03\xFF\xFD\x2C"s +
         Sb(carrier ? "\x6B\x80" : "\x6B\x00"s);
}

// A scripted server on a loopback port the system chose. It says its
// greeting as soon as a client connects; the test then reads and writes the
// connection itself.
class ScriptedServer {
 public:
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
    if (greeter_.joinable()) greeter_.join();
    if (peer_ >= 0) close(peer_);
    close(listener_);
  }
  std::string url() const { return "rfc2217://127.0.0.1:" + std::to_string(port_); }

  // Accepts the next client in the background and sends it `greeting`
  // (and closes the connection at once when `hang_up`).
  void Expect(std::string greeting, bool hang_up = false) {
    greeter_ = std::thread([this, greeting, hang_up] {
      peer_ = accept(listener_, nullptr, nullptr);
      Send(greeting);
      if (hang_up) {
        close(peer_);
        peer_ = -1;
      }
    });
  }
  void Connected() { greeter_.join(); }

  void Send(const std::string& bytes) {
    ASSERT_EQ(send(peer_, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size()));
  }
  // Everything the client sent so far, waiting until it holds `wanted`.
  const std::string& ReceivedWith(const std::string& wanted) {
    for (int idle = 0; received_.find(wanted) == std::string::npos && idle < 200;) {
      pollfd entry{peer_, POLLIN, 0};
      if (poll(&entry, 1, 10) <= 0) {
        ++idle;
        continue;
      }
      char chunk[1024];
      ssize_t n = recv(peer_, chunk, sizeof chunk, 0);
      if (n <= 0) break;
      received_.append(chunk, size_t(n));
    }
    return received_;
  }
  bool ClientClosed() {
    char chunk[1024];
    for (int i = 0; i < 200; ++i) {
      pollfd entry{peer_, POLLIN, 0};
      if (poll(&entry, 1, 10) <= 0) continue;
      ssize_t n = recv(peer_, chunk, sizeof chunk, 0);
      if (n == 0) return true;
      if (n < 0) return false;
      received_.append(chunk, size_t(n));
    }
    return false;
  }
  void HangUp() {
    close(peer_);
    peer_ = -1;
  }

 private:
  int listener_ = -1;
  int peer_ = -1;
  int port_ = 0;
  std::thread greeter_;
  std::string received_;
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
  Rfc2217Line line(server.url(), 0);
  ASSERT_TRUE(line.Open()) << line.FailureReason();
  server.Connected();
  const std::string mask = Sb("\x0B\x88");
  const std::string& sent = server.ReceivedWith(mask);
  EXPECT_NE(sent.find("\xFF\xFB\x00"s), std::string::npos) << "WILL BINARY";
  EXPECT_NE(sent.find("\xFF\xFD\x00"s), std::string::npos) << "DO BINARY";
  EXPECT_NE(sent.find("\xFF\xFB\x03"), std::string::npos) << "WILL SUPPRESS-GO-AHEAD";
  EXPECT_NE(sent.find("\xFF\xFB\x2C"), std::string::npos) << "WILL COM-PORT-OPTION";
  EXPECT_NE(sent.find(mask), std::string::npos) << "carrier detect and its change";
  EXPECT_EQ(sent.find(Sb("\x01"s)), std::string::npos) << "no rate without a lock";
  LineStatus status = line.Status();
  EXPECT_TRUE(status.carrier);
  EXPECT_FALSE(status.input_ready);
  EXPECT_TRUE(OutputBecomesEmpty(line));
}

TEST(Rfc2217LineTest, CarrierFollowsNotificationsAndTelnetNeverReachesTheData) {
  ScriptedServer server;
  server.Expect(Greeting(true));
  Rfc2217Line line(server.url(), 0);
  ASSERT_TRUE(line.Open()) << line.FailureReason();
  server.Connected();

  server.Send("\xFF\xF1" + Sb("\x6B\x08") + "\xFF\xF9" + "b");  // NOP, carrier off, GA, data
  EXPECT_EQ(PeekUntilByte(line), 'b');
  EXPECT_FALSE(line.Status().carrier);

  server.Send(Sb("\x6B\x88"));
  EXPECT_TRUE(CarrierBecomes(line, true));
}

TEST(Rfc2217LineTest, DoubledFfIsOneByteBothWays) {
  ScriptedServer server;
  server.Expect(Greeting(true));
  Rfc2217Line line(server.url(), 0);
  ASSERT_TRUE(line.Open()) << line.FailureReason();
  server.Connected();

  server.Send(
      "\xFF\xFF"
      "a");
  EXPECT_EQ(PeekUntilByte(line), 0xFF);
  EXPECT_EQ(line.Peek(), 0xFF) << "peeking does not consume";
  EXPECT_TRUE(line.TransmitNoWait(0xFF));
  EXPECT_TRUE(line.TransmitNoWait('A'));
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
  Rfc2217Line line(server.url(), 0);
  ASSERT_TRUE(line.Open()) << line.FailureReason();
  server.Connected();

  server.Send("old");
  ASSERT_EQ(PeekUntilByte(line), 'o');
  line.PurgeInput();
  EXPECT_EQ(line.Peek(), -1);
  const std::string purge = Sb("\x0C\x01");
  EXPECT_NE(server.ReceivedWith(purge).find(purge), std::string::npos);
  // Sent before the server had the purge request: dropped with the rest.
  server.Send("late" + Sb("\x70\x01") + "new");
  EXPECT_EQ(PeekUntilByte(line), 'n');
}

TEST(Rfc2217LineTest, DtrAndLineControlBecomeComPortCommands) {
  ScriptedServer server;
  server.Expect(Greeting(true));
  Rfc2217Line line(server.url(), 0);
  ASSERT_TRUE(line.Open()) << line.FailureReason();
  server.Connected();

  line.SetDtr(false);
  line.SetDtr(true);
  line.SetLineControl(0xBE);  // 2400, even parity, two stop bits, seven bits
  line.SetLineControl(0x23);  // 38400, 8N1
  const std::string expected = Sb("\x05\x09") + Sb("\x05\x08") +               //
                               Sb("\x01\x00\x00\x09\x60"s) + Sb("\x02\x07") +  //
                               Sb("\x03\x03") + Sb("\x04\x02") +               //
                               Sb("\x01\x00\x00\x96\x00"s) + Sb("\x02\x08") +  //
                               Sb("\x03\x01") + Sb("\x04\x01");
  EXPECT_NE(server.ReceivedWith(expected).find(expected), std::string::npos);
}

TEST(Rfc2217LineTest, LockedRateIsSetAtOpenAndLineControlIgnored) {
  ScriptedServer server;
  server.Expect(Greeting(true));
  Rfc2217Line line(server.url(), 115200);
  ASSERT_TRUE(line.Open()) << line.FailureReason();
  server.Connected();
  line.SetLineControl(0x43);
  line.SetDtr(false);  // a marker after which nothing else may have come
  const std::string marker = Sb("\x05\x09");
  const std::string& sent = server.ReceivedWith(marker);
  EXPECT_NE(sent.find(Sb("\x01\x00\x01\xC2\x00"s)), std::string::npos) << "115200 at open";
  EXPECT_EQ(sent.find(Sb("\x01\x00\x00\x01\x2C"s)), std::string::npos) << "no 300 from 00h";
  EXPECT_EQ(sent.find(Sb("\x02"s)), std::string::npos) << "no format from 00h";
}

TEST(Rfc2217LineTest, ServerGoingAwayIsALostCarrier) {
  ScriptedServer server;
  server.Expect(Greeting(true));
  Rfc2217Line line(server.url(), 0);
  ASSERT_TRUE(line.Open()) << line.FailureReason();
  server.Connected();
  server.Send("z");
  ASSERT_EQ(PeekUntilByte(line), 'z');
  server.HangUp();
  EXPECT_TRUE(CarrierBecomes(line, false));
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
  Rfc2217Line line(server.url(), 0);
  ASSERT_TRUE(line.Open()) << line.FailureReason();
  server.Connected();
  for (char c : std::string("bye")) line.TransmitNoWait(uint8_t(c));
  std::thread closer([&line] { line.Close(); });
  EXPECT_TRUE(server.ClientClosed());
  server.HangUp();
  closer.join();
  EXPECT_NE(server.ReceivedWith("bye").find("bye"), std::string::npos);
}

TEST(Rfc2217LineTest, FailedOpenNamesTheServerAndTheReason) {
  {
    ScriptedServer server;
    server.Expect("\xFF\xFE\x2C"s + "\xFF\xFD\x00\xFF\xFB\x00"s);  // DONT COM-PORT-OPTION
    Rfc2217Line line(server.url(), 0);
    EXPECT_FALSE(line.Open());
    server.Connected();
    EXPECT_EQ(line.FailureReason(), server.url() + ": no RFC 2217 answer from the server");
  }
  {
    ScriptedServer server;
    server.Expect("", /*hang_up=*/true);
    Rfc2217Line line(server.url(), 0);
    EXPECT_FALSE(line.Open());
    server.Connected();
    EXPECT_EQ(line.FailureReason(), server.url() + ": the server closed the connection");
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
    Rfc2217Line line(url, 0);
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
  for (const Case& c : cases) {
    Rfc2217Line line(c.url, 0);
    EXPECT_FALSE(line.Open());
    EXPECT_EQ(line.FailureReason(), std::string(c.url) + ": " + c.reason);
  }
}

}  // namespace
}  // namespace ports
