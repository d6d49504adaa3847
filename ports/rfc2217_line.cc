#include "ports/rfc2217_line.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/line_control.h"
#include "ports/device_name.h"
#include "ports/line_wait.h"

namespace ports {
namespace {

using platform::MonotonicNs;

constexpr int64_t kMsNs = 1000000;
constexpr int64_t kConnectNs = 5000 * kMsNs;
constexpr int64_t kCloseDrainNs = 2000 * kMsNs;
constexpr int64_t kCloseAnswerNs = 500 * kMsNs;
constexpr size_t kRoom = 4096;
// Why the line has gone when the server's stream no longer makes sense
// (libtelnet gave up on it, or a compressed stream the client refused).
constexpr char kBrokenReason[] = "the server broke the Telnet protocol";

int64_t NowMs() {
  return MonotonicNs() / kMsNs;
}

}  // namespace

Rfc2217Line::Rfc2217Line(std::string url, uint32_t lockbaud, FlowControl flow,
                         platform::TickSchedule& ticks, bool ask_flow)
    : FdLine(url, Kind::kSocket, ticks, kRoom),
      url_(std::move(url)),
      lockbaud_(lockbaud),
      flow_(flow),
      ask_flow_(ask_flow) {}

// Closes here because once the base destructor runs, CloseLine and client_ of this class are gone.
Rfc2217Line::~Rfc2217Line() {
  Close();
}

FlowControl Rfc2217Line::found_flow() const {
  return client_ ? client_->found_flow() : FlowControl::kKeep;
}

bool Rfc2217Line::Connect(const std::string& host, const std::string& port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  int looked_up = getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
  if (looked_up != 0) return Fail(gai_strerror(looked_up));
  const int64_t deadline = MonotonicNs() + kConnectNs;
  int error = ETIMEDOUT;
  platform::UniqueFd connected;
  for (addrinfo* address = found; address != nullptr; address = address->ai_next) {
    platform::UniqueFd socket_fd(socket(address->ai_family,
                                        address->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                                        address->ai_protocol));
    const int fd = socket_fd.get();
    if (fd < 0) {
      error = errno;
      continue;
    }
    if (connect(fd, address->ai_addr, address->ai_addrlen) == 0) {
      error = 0;
    } else if (errno != EINPROGRESS) {
      error = errno;
    } else if (!WaitOnLine(fd, POLLOUT, deadline)) {
      error = ETIMEDOUT;
    } else {
      socklen_t length = sizeof error;
      if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
    }
    if (error == 0) {
      connected = std::move(socket_fd);
      break;
    }
    if (MonotonicNs() >= deadline) break;
  }
  freeaddrinfo(found);
  if (!connected.is_open()) return Fail(std::strerror(error));
  // Each key and its echo go out at once rather than wait for the
  // acknowledgement of earlier small segments.
  int on = 1;
  setsockopt(connected.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  Adopt(std::move(connected));
  return true;
}

bool Rfc2217Line::OpenLine() {
  std::string host, port, why;
  if (!SplitRfc2217Name(url_, &host, &port, &why)) return Fail(why);
  if (!Connect(host, port)) return false;
  client_ = std::make_unique<ComPortClient>(lockbaud_, flow_, ask_flow_);
  client_->Start(NowMs());
  Collect();
  for (;;) {
    FlushOutput();
    if (gone_) {
      // ser2net refuses a connection with a line of text ("Port already in
      // use") and closes.
      const std::string text = client_->ServerText();
      client_.reset();
      if (!gone_reason().empty()) return Fail(gone_reason());
      return Fail("the server closed the connection" + (text.empty() ? "" : ": " + text));
    }
    if (client_->ready()) return true;
    if (client_->timed_out()) {
      why = client_->why_not_ready();
      client_.reset();
      return Fail(why);
    }
    WaitUntil(NextDeadlineNs());
    ReadInput();
    Advance();
  }
}

void Rfc2217Line::Collect() {
  QueueOutput(client_->output());
  client_->output().clear();
  Keep(client_->data());
  client_->data().clear();
  for (const std::string& notice : client_->TakeNotices()) Notice(notice);
  if (client_->broken()) MarkGone(kBrokenReason);
}

void Rfc2217Line::Absorb(std::string_view bytes) {
  client_->Receive(bytes, NowMs());
  Collect();
}

void Rfc2217Line::Advance() {
  client_->Advance(NowMs());
  Collect();
}

int64_t Rfc2217Line::NextDeadlineNs() {
  const int64_t next = client_ ? client_->NextDeadline() : ComPortClient::kNever;
  // The client counts in milliseconds: 1500 becomes 1500000000 ns, while its never-value maps to
  // the largest time instead of being multiplied.
  return next == ComPortClient::kNever ? INT64_MAX : next * kMsNs;
}

void Rfc2217Line::QueueByte(uint8_t byte) {
  client_->SendData(byte);
  Collect();
}

bool Rfc2217Line::ReadCarrier() {
  return client_->carrier();
}

void Rfc2217Line::AwaitAnswers(int64_t deadline_ns) {
  while (!gone_ && client_->answers_pending() && MonotonicNs() < deadline_ns) {
    FlushOutput();
    // Wakes for whichever comes first, the caller's limit or the client's own timer, so that
    // Advance can resend or give up a request in time.
    WaitUntil(std::min(deadline_ns, NextDeadlineNs()));
    ReadInput();
    Advance();
  }
}

void Rfc2217Line::ApplyLineControl(uint8_t line_control) {
  if (lockbaud_ != 0 || gone_) return;  // a locked port keeps its rate
  client_->SetLineFormat(platform::DecodeLineControl(line_control), NowMs());
  Collect();
  AwaitAnswers(INT64_MAX);  // the client gives each request up in time
}

void Rfc2217Line::ApplyDtr(bool raised) {
  client_->SetDtr(raised);
  Collect();
  FlushOutput();
}

void Rfc2217Line::PurgeDevice() {
  client_->PurgeReceive(NowMs());
  Collect();
  FlushOutput();
}

void Rfc2217Line::CloseLine() {
  if (!gone_) {
    // Let what is queued reach the server, then close in order: our side
    // first, then read until the server closes its side, so that no unread
    // data turns the close into a reset that could lose the last output.
    const int64_t deadline = MonotonicNs() + kCloseDrainNs;
    client_->RestoreFlowControl(NowMs());
    Collect();
    AwaitAnswers(deadline);
    DrainOutput(deadline);
  }
  if (!gone_) {
    shutdown(fd_.get(), SHUT_WR);
    const int64_t answer_deadline = MonotonicNs() + kCloseAnswerNs;
    while (MonotonicNs() < answer_deadline) {
      char chunk[1024];
      const ssize_t got = recv(fd_.get(), chunk, sizeof chunk, 0);
      if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        break;
      }
      if (got < 0) WaitOnLine(fd_.get(), POLLIN, answer_deadline);
    }
  }
  fd_.Reset();
  client_.reset();
}

}  // namespace ports
