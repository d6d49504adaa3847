#include "ports/rfc2217_line.h"

#include <fcntl.h>
#include <libtelnet.h>
#include <linux/sockios.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "ports/line_control.h"
#include "ports/line_wait.h"

namespace ports {
namespace {

using platform::LineStatus;

constexpr unsigned char kComPortOption = 44;
// Client commands of the COM-PORT-OPTION; the server answers with 100 more.
constexpr uint8_t kSetBaudRate = 1;
constexpr uint8_t kSetDataSize = 2;
constexpr uint8_t kSetParity = 3;
constexpr uint8_t kSetStopSize = 4;
constexpr uint8_t kSetControl = 5;
constexpr uint8_t kSetModemStateMask = 11;
constexpr uint8_t kPurgeData = 12;
constexpr uint8_t kServerOffset = 100;
constexpr uint8_t kNotifyModemState = 7;

constexpr uint8_t kControlDtrOn = 8;
constexpr uint8_t kControlDtrOff = 9;
constexpr uint8_t kPurgeReceiveBuffer = 1;
// Carrier detect and its change bit: a server reports a change only when
// the masked state is not all zero, so a carrier that drops needs the
// change bit in the mask to be reported at all.
constexpr uint8_t kModemStateCarrier = 0x80;
constexpr uint8_t kModemStateCarrierChange = 0x08;

constexpr int kConnectTimeoutMs = 5000;
constexpr int kNegotiateTimeoutMs = 5000;
constexpr int kPurgeAnswerTimeoutMs = 1000;
constexpr int kCloseDrainMs = 2000;
constexpr int kCloseAnswerMs = 500;
constexpr size_t kInputRoom = 4096;
constexpr size_t kOutputRoom = 4096;

const telnet_telopt_t kOptions[] = {
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {kComPortOption, TELNET_WILL, TELNET_DO},
    {-1, 0, 0},
};

int64_t NowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1000000;
}

// Splits "rfc2217://HOST:PORT" (any letter case in the scheme). False with
// `why` set when the text is not such a name.
bool SplitUrl(const std::string& url, std::string* host, std::string* port, std::string* why) {
  static constexpr char kScheme[] = "rfc2217://";
  constexpr size_t kSchemeLength = sizeof kScheme - 1;
  *why = "not a network port name (expected rfc2217://HOST:PORT)";
  if (url.size() < kSchemeLength) return false;
  for (size_t i = 0; i < kSchemeLength; ++i) {
    char c = url[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kScheme[i]) return false;
  }
  std::string rest = url.substr(kSchemeLength);
  if (rest.find('?') != std::string::npos) {
    *why = "options after '?' are not supported";
    return false;
  }
  if (!rest.empty() && rest.back() == '/') rest.pop_back();
  size_t colon;
  if (!rest.empty() && rest.front() == '[') {
    size_t close = rest.find(']');
    if (close == std::string::npos || close + 1 >= rest.size() || rest[close + 1] != ':') {
      return false;
    }
    *host = rest.substr(1, close - 1);
    colon = close + 1;
  } else {
    colon = rest.rfind(':');
    if (colon == std::string::npos) return false;
    *host = rest.substr(0, colon);
  }
  *port = rest.substr(colon + 1);
  if (host->empty() || port->empty() || port->size() > 5) return false;
  for (char c : *port) {
    if (c < '0' || c > '9') return false;
  }
  int number = std::stoi(*port);
  if (number < 1 || number > 65535) {
    *why = "port number out of range";
    return false;
  }
  return true;
}

}  // namespace

Rfc2217Line::Rfc2217Line(std::string url, uint32_t lockbaud)
    : url_(std::move(url)), lockbaud_(lockbaud) {}

Rfc2217Line::~Rfc2217Line() {
  if (telnet_ != nullptr) Close();
}

bool Rfc2217Line::Fail(const std::string& reason) {
  failure_ = url_ + ": " + reason;
  Disconnect();
  if (telnet_ != nullptr) telnet_free(telnet_);
  telnet_ = nullptr;
  return false;
}

void Rfc2217Line::Disconnect() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  gone_ = true;
  carrier_ = false;
  output_.clear();
}

bool Rfc2217Line::Connect(const std::string& host, const std::string& port, int timeout_ms) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  int looked_up = getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
  if (looked_up != 0) return Fail(gai_strerror(looked_up));
  const int64_t deadline = NowMs() + timeout_ms;
  int error = ETIMEDOUT;
  for (addrinfo* address = found; address != nullptr; address = address->ai_next) {
    int fd = socket(address->ai_family, address->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                    address->ai_protocol);
    if (fd < 0) {
      error = errno;
      continue;
    }
    if (connect(fd, address->ai_addr, address->ai_addrlen) == 0) {
      error = 0;
    } else if (errno != EINPROGRESS) {
      error = errno;
    } else {
      pollfd entry{fd, POLLOUT, 0};
      int left = static_cast<int>(deadline - NowMs());
      int ready = left > 0 ? poll(&entry, 1, left) : 0;
      if (ready <= 0) {
        error = ETIMEDOUT;
      } else {
        socklen_t length = sizeof error;
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
      }
    }
    if (error == 0) {
      fd_ = fd;
      break;
    }
    close(fd);
    if (NowMs() >= deadline) break;
  }
  freeaddrinfo(found);
  if (fd_ < 0) return Fail(std::strerror(error));
  // Each key and its echo go out at once rather than wait for the
  // acknowledgement of earlier small segments.
  int on = 1;
  setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return true;
}

bool Rfc2217Line::Open() {
  if (telnet_ != nullptr) return true;
  failure_.clear();
  std::string host, port, why;
  if (!SplitUrl(url_, &host, &port, &why)) return Fail(why);
  gone_ = false;
  carrier_ = false;
  modem_state_known_ = false;
  com_port_ok_ = false;
  binary_ours_ = binary_theirs_ = false;
  purges_pending_ = 0;
  answered_ = false;
  input_.clear();
  output_.clear();
  if (!Connect(host, port, kConnectTimeoutMs)) return false;
  telnet_ = telnet_init(kOptions, &Rfc2217Line::OnTelnetEvent, 0, this);
  if (telnet_ == nullptr) return Fail("out of memory");
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_BINARY);
  telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_BINARY);
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_SGA);
  telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_SGA);
  telnet_negotiate(telnet_, TELNET_WILL, kComPortOption);
  return Negotiate(kNegotiateTimeoutMs);
}

bool Rfc2217Line::Negotiate(int timeout_ms) {
  const int64_t deadline = NowMs() + timeout_ms;
  bool configured = false;
  for (;;) {
    if (com_port_ok_ && !configured) {
      SendComPort(kSetModemStateMask,
                  std::string(1, static_cast<char>(kModemStateCarrier | kModemStateCarrierChange)));
      if (lockbaud_ != 0) {
        std::string rate;
        for (int shift = 24; shift >= 0; shift -= 8) {
          rate.push_back(static_cast<char>((lockbaud_ >> shift) & 0xFF));
        }
        SendComPort(kSetBaudRate, rate);
      }
      configured = true;
    }
    if (configured && modem_state_known_ && binary_ours_ && binary_theirs_) return true;
    FlushOutput();
    if (gone_) return Fail("the server closed the connection");
    int left = static_cast<int>(deadline - NowMs());
    if (left <= 0) {
      // A refusal looks the same as silence: the option simply never comes.
      if (!com_port_ok_) return Fail("no RFC 2217 answer from the server");
      if (!binary_ours_ || !binary_theirs_) return Fail("the server refused binary transmission");
      return Fail("the server reported no modem state");
    }
    pollfd entry{fd_, POLLIN, 0};
    if (!output_.empty()) entry.events |= POLLOUT;
    poll(&entry, 1, left);
    ReadSocket();
  }
}

void Rfc2217Line::OnTelnetEvent(telnet_t*, telnet_event_t* event, void* self) {
  static_cast<Rfc2217Line*>(self)->HandleEvent(event);
}

void Rfc2217Line::HandleEvent(telnet_event_t* event) {
  switch (event->type) {
    case TELNET_EV_DATA:
      // Until the server confirms a purge, what arrives was received there
      // before the purge and is dropped with it.
      if (purges_pending_ > 0) break;
      if (input_.size() < kInputRoom) {
        input_.append(event->data.buffer, std::min(event->data.size, kInputRoom - input_.size()));
      }
      break;
    case TELNET_EV_SEND:
      output_.append(event->data.buffer, event->data.size);
      break;
    case TELNET_EV_WILL:  // the server enables an option on its side
    case TELNET_EV_DO:    // the server agrees that we enable one on ours
      if (event->neg.telopt == kComPortOption) com_port_ok_ = true;
      if (event->neg.telopt == TELNET_TELOPT_BINARY) {
        (event->type == TELNET_EV_DO ? binary_ours_ : binary_theirs_) = true;
      }
      break;
    case TELNET_EV_SUBNEGOTIATION:
      if (event->sub.telopt == kComPortOption) {
        HandleComPort(reinterpret_cast<const unsigned char*>(event->sub.buffer), event->sub.size);
      }
      break;
    case TELNET_EV_ERROR:
      // The stream no longer makes sense; treat it as a line gone dead.
      Disconnect();
      break;
    default:
      break;
  }
}

void Rfc2217Line::HandleComPort(const unsigned char* data, size_t size) {
  if (size < 1) return;
  if (data[0] == kServerOffset + kNotifyModemState && size >= 2) {
    carrier_ = (data[1] & kModemStateCarrier) != 0;
    modem_state_known_ = true;
  } else if (data[0] == kServerOffset + kPurgeData && purges_pending_ > 0) {
    --purges_pending_;
  }
}

void Rfc2217Line::SendComPort(uint8_t command, const std::string& value) {
  if (telnet_ == nullptr || gone_) return;
  std::string body(1, static_cast<char>(command));
  body += value;
  telnet_subnegotiation(telnet_, kComPortOption, body.data(), body.size());
  FlushOutput();
}

void Rfc2217Line::ReadSocket() {
  while (!gone_) {
    char chunk[1024];
    ssize_t got = recv(fd_, chunk, sizeof chunk, 0);
    if (got > 0) {
      telnet_recv(telnet_, chunk, static_cast<size_t>(got));
      continue;
    }
    if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) Disconnect();
    return;
  }
}

void Rfc2217Line::FlushOutput() {
  while (!gone_ && !output_.empty()) {
    ssize_t put = send(fd_, output_.data(), output_.size(), MSG_NOSIGNAL);
    if (put > 0) {
      output_.erase(0, static_cast<size_t>(put));
      continue;
    }
    if (put < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) Disconnect();
    return;
  }
}

void Rfc2217Line::Pump() {
  FlushOutput();
  ReadSocket();
  FlushOutput();  // answers to what was just read
  if (purges_pending_ > 0 && NowMs() >= purge_deadline_ms_) purges_pending_ = 0;
}

LineStatus Rfc2217Line::Current() {
  LineStatus status;
  status.input_ready = !input_.empty();
  status.carrier = !gone_ && carrier_;
  int queued = 0;
  if (!gone_ && ioctl(fd_, SIOCOUTQ, &queued) != 0) queued = 0;
  status.output_empty = gone_ || (output_.empty() && queued == 0);
  return status;
}

LineStatus Rfc2217Line::Status() {
  if (telnet_ == nullptr) return LineStatus{};
  Pump();
  LineStatus status = Current();
  // Polled back to back with nothing new: give news a moment to arrive
  // before answering. A status poll between peeks (the carrier check of a
  // verifier waiting for a key) leaves the waiting to the peek.
  if (answered_ && SameStatus(status, last_)) {
    short events = POLLIN;
    if (!output_.empty()) events |= POLLOUT;
    WaitOnLine(gone_ ? -1 : fd_, events);
    Pump();
    status = Current();
  }
  last_ = status;
  answered_ = true;
  return status;
}

void Rfc2217Line::SetLineControl(uint8_t line_control) {
  answered_ = false;
  if (telnet_ == nullptr || lockbaud_ != 0) return;  // a locked port keeps its rate
  LineFormat format = DecodeLineControl(line_control);
  std::string rate;
  for (int shift = 24; shift >= 0; shift -= 8) {
    rate.push_back(static_cast<char>((format.rate >> shift) & 0xFF));
  }
  SendComPort(kSetBaudRate, rate);
  SendComPort(kSetDataSize, std::string(1, static_cast<char>(format.data_bits)));
  const uint8_t parity = format.parity == Parity::kOdd ? 2 : format.parity == Parity::kEven ? 3 : 1;
  SendComPort(kSetParity, std::string(1, static_cast<char>(parity)));
  SendComPort(kSetStopSize, std::string(1, static_cast<char>(format.stop_bits)));
}

void Rfc2217Line::SetDtr(bool raised) {
  answered_ = false;
  SendComPort(kSetControl,
              std::string(1, static_cast<char>(raised ? kControlDtrOn : kControlDtrOff)));
}

void Rfc2217Line::PurgeInput() {
  answered_ = false;
  if (telnet_ == nullptr) return;
  ReadSocket();  // what has already arrived goes too
  input_.clear();
  if (gone_) return;
  SendComPort(kPurgeData, std::string(1, static_cast<char>(kPurgeReceiveBuffer)));
  ++purges_pending_;
  purge_deadline_ms_ = NowMs() + kPurgeAnswerTimeoutMs;
}

bool Rfc2217Line::TransmitNoWait(uint8_t byte) {
  answered_ = false;
  if (telnet_ == nullptr || gone_) return true;  // nobody listens: the byte goes nowhere
  FlushOutput();
  if (output_.size() >= kOutputRoom) {
    // Full: wait a moment for room rather than have the sender spin.
    WaitOnLine(fd_, POLLOUT);
    FlushOutput();
    if (gone_) return true;
    if (output_.size() >= kOutputRoom) return false;
  }
  const char data = static_cast<char>(byte);
  telnet_send(telnet_, &data, 1);  // doubles an FFh
  FlushOutput();
  return true;
}

int Rfc2217Line::Peek() {
  answered_ = false;
  if (telnet_ == nullptr) return -1;
  Pump();
  if (input_.empty()) {
    WaitOnLine(gone_ ? -1 : fd_, POLLIN);
    Pump();
  }
  return input_.empty() ? -1 : static_cast<uint8_t>(input_.front());
}

void Rfc2217Line::Close() {
  if (telnet_ == nullptr) return;
  // Let what is queued reach the server, then close in order: our side
  // first, then read until the server closes its side, so that no unread
  // data turns the close into a reset that could lose the last output.
  const int64_t deadline = NowMs() + kCloseDrainMs;
  while (!gone_ && NowMs() < deadline) {
    FlushOutput();
    int queued = 0;
    if (output_.empty() && (ioctl(fd_, SIOCOUTQ, &queued) != 0 || queued == 0)) break;
    WaitOnLine(fd_, output_.empty() ? 0 : POLLOUT, 10);
  }
  if (!gone_) {
    shutdown(fd_, SHUT_WR);
    const int64_t answer_deadline = NowMs() + kCloseAnswerMs;
    while (NowMs() < answer_deadline) {
      char chunk[1024];
      ssize_t got = recv(fd_, chunk, sizeof chunk, 0);
      if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        break;
      }
      if (got < 0) WaitOnLine(fd_, POLLIN, 10);
    }
  }
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  telnet_free(telnet_);
  telnet_ = nullptr;
  input_.clear();
  output_.clear();
}

}  // namespace ports
