// The RFC 2217 line's receive side on arbitrary server bytes: a server in
// this process (a thread on a loopback port) sends the fuzz input to the
// line, which negotiates, takes Telnet commands, subnegotiations and data
// apart and answers the driver's calls. Either the server sends its bytes
// and closes (any bytes, the negotiation included, are the input), or it
// negotiates properly, sends its bytes and stays while the driver calls go
// on. Nothing may crash, leak or hang, a peek gives a byte or nothing, and
// a connection the server closed is a lost carrier.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>

#include "ports/rfc2217_line.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

// What a willing server says first: binary both ways, suppress-go-ahead,
// the COM-PORT-OPTION, and a modem state with carrier detect.
const char kNegotiation[] =
    "\xff\xfb\x00\xff\xfd\x00\xff\xfb\x03\xff\xfd\x03\xff\xfd\x2c"
    "\xff\xfa\x2c\x6b\x80\xff\xf0";

struct Listener {
  int fd = -1;
  int port = 0;
  Listener() {
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(fd, 4) != 0 || getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      std::abort();
    port = ntohs(address.sin_port);
  }
};

// Set by the server once it has sent everything (and, unless it stays,
// closed its side).
std::atomic<bool> sent{false};

void Serve(int listen_fd, const std::string& bytes, bool stay) {
  const int fd = accept(listen_fd, nullptr, nullptr);
  if (fd < 0) return;
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  if (!stay) shutdown(fd, SHUT_WR);
  sent = true;
  // Read what the line sends until it closes its side.
  char sink[4096];
  while (recv(fd, sink, sizeof sink, 0) > 0) {
  }
  close(fd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Listener listener;
  fuzz::FuzzInput input(data, size);
  const bool stay = input.Bool();
  const uint32_t lockbaud = input.Bool() ? 0 : 9600;
  const std::string ops = input.Bytes(stay ? 8 : 32);
  std::string bytes = input.Rest();
  // A server that stays must have negotiated, or the open would wait for it.
  if (stay) bytes = std::string(kNegotiation, sizeof kNegotiation - 1) + bytes;

  sent = false;
  std::thread server(Serve, listener.fd, bytes, stay);
  {
    ports::Rfc2217Line line("rfc2217://127.0.0.1:" + std::to_string(listener.port), lockbaud);
    if (line.Open()) {
      // The calls come after the server is through, so that what they see
      // does not depend on how the two threads were scheduled.
      while (!sent) std::this_thread::yield();
      for (char op : ops) {
        const uint8_t byte = static_cast<uint8_t>(op);
        switch (byte % 7) {
          case 0: {
            const int peeked = line.Peek();
            FUZZ_CHECK(peeked >= -1 && peeked <= 255);
            break;
          }
          case 1: {
            const platform::LineStatus status = line.Status();
            if (!stay) FUZZ_CHECK(!status.carrier);
            break;
          }
          case 2:
            line.PurgeInput();
            break;
          case 3:
            line.TransmitNoWait(byte);
            break;
          case 4:
            line.SetDtr((byte & 8) != 0);
            break;
          case 5:
            line.SetLineControl(byte);
            break;
          default:
            line.TransmitNoWait(0xFF);
            break;
        }
      }
      if (!stay) FUZZ_CHECK(!line.Status().carrier);
    }
    line.Close();
  }
  server.join();
  return 0;
}
