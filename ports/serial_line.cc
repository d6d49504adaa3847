#include "ports/serial_line.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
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

// Room of the driver's own buffers. The kernel keeps its own queues behind
// them; these only hold what the kernel would not take or what a peek read.
constexpr size_t kInputRoom = 1024;
constexpr size_t kOutputRoom = 1024;
// How long a release waits for queued output to go out.
constexpr int kCloseDrainMs = 2000;

struct RateSpeed {
  uint32_t rate;
  speed_t speed;
};

constexpr RateSpeed kSpeeds[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
};

bool SpeedForRate(uint32_t rate, speed_t* speed) {
  for (const RateSpeed& entry : kSpeeds) {
    if (entry.rate == rate) {
      *speed = entry.speed;
      return true;
    }
  }
  return false;
}

}  // namespace

SerialLine::SerialLine(std::string device, uint32_t lockbaud)
    : device_(std::move(device)), lockbaud_(lockbaud) {}

SerialLine::~SerialLine() {
  if (fd_ >= 0) Close();
}

bool SerialLine::Fail(const std::string& reason) {
  failure_ = device_ + ": " + reason;
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  return false;
}

bool SerialLine::Open() {
  if (fd_ >= 0) return true;
  failure_.clear();
  gone_ = false;
  answered_ = false;
  input_.clear();
  output_.clear();
  speed_t locked = B0;
  if (lockbaud_ != 0 && !SpeedForRate(lockbaud_, &locked)) {
    return Fail("the port cannot be locked at " + std::to_string(lockbaud_) +
                " bits per second (not a rate the system knows)");
  }
  // Non-blocking, so that neither the open nor any read or write waits for
  // carrier or for the other side.
  fd_ = open(device_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) return Fail(std::strerror(errno));
  if (tcgetattr(fd_, &found_) != 0) return Fail(std::strerror(errno));
  termios raw = found_;
  cfmakeraw(&raw);
  raw.c_iflag &= ~(IXON | IXOFF | IXANY);  // every byte value is data
  // CLOCAL: the kernel ignores the carrier line, so a lost carrier never
  // hangs up the descriptor; the carrier is read from the status lines.
  raw.c_cflag |= CLOCAL | CREAD;
  raw.c_cflag &= ~HUPCL;  // releasing the port must not drop DTR
  // With O_NONBLOCK, VMIN 1 makes an empty queue EAGAIN and leaves a read
  // of 0 bytes meaning a hang-up (VMIN 0 would return 0 for both).
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (lockbaud_ != 0) {
    cfsetispeed(&raw, locked);
    cfsetospeed(&raw, locked);
  }
  if (tcsetattr(fd_, TCSANOW, &raw) != 0) return Fail(std::strerror(errno));
  return true;
}

void SerialLine::DrainForClose() {
  int waited = 0;
  while (!gone_ && waited < kCloseDrainMs) {
    FlushOutput();
    int queued = 0;
    if (output_.empty() && (ioctl(fd_, TIOCOUTQ, &queued) != 0 || queued == 0)) break;
    WaitOnLine(gone_ ? -1 : fd_, output_.empty() ? 0 : POLLOUT, 10);
    waited += 10;
  }
}

void SerialLine::Close() {
  if (fd_ < 0) return;
  DrainForClose();
  termios now{};
  termios restored = found_;
  if (tcgetattr(fd_, &now) == 0) {
    // The rate stays as 00h or the lock set it.
    cfsetispeed(&restored, cfgetispeed(&now));
    cfsetospeed(&restored, cfgetospeed(&now));
  }
  restored.c_cflag &= ~HUPCL;
  tcsetattr(fd_, TCSANOW, &restored);
  close(fd_);
  fd_ = -1;
  input_.clear();
  output_.clear();
}

void ApplyLineFormat(const LineFormat& format, termios* settings) {
  speed_t speed = B0;
  if (SpeedForRate(format.rate, &speed)) {
    cfsetispeed(settings, speed);
    cfsetospeed(settings, speed);
  }
  settings->c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB);
  static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
  settings->c_cflag |= kSizes[format.data_bits - 5];
  if (format.parity != Parity::kNone) settings->c_cflag |= PARENB;
  if (format.parity == Parity::kOdd) settings->c_cflag |= PARODD;
  if (format.stop_bits == 2) settings->c_cflag |= CSTOPB;
}

void SerialLine::SetLineControl(uint8_t line_control) {
  answered_ = false;
  if (fd_ < 0 || lockbaud_ != 0) return;  // a locked port keeps its rate
  termios settings{};
  if (tcgetattr(fd_, &settings) != 0) return;
  ApplyLineFormat(DecodeLineControl(line_control), &settings);
  tcsetattr(fd_, TCSANOW, &settings);
}

void SerialLine::Hangup() {
  gone_ = true;
  output_.clear();
}

void SerialLine::FillInput() {
  if (gone_) return;
  while (input_.size() < kInputRoom) {
    char chunk[256];
    size_t want = std::min(sizeof chunk, kInputRoom - input_.size());
    ssize_t got = read(fd_, chunk, want);
    if (got > 0) {
      input_.append(chunk, static_cast<size_t>(got));
      continue;
    }
    if (got == 0 || (errno != EAGAIN && errno != EINTR)) Hangup();
    return;
  }
}

void SerialLine::FlushOutput() {
  while (!gone_ && !output_.empty()) {
    ssize_t put = write(fd_, output_.data(), output_.size());
    if (put > 0) {
      output_.erase(0, static_cast<size_t>(put));
      continue;
    }
    if (put < 0 && errno != EAGAIN && errno != EINTR) Hangup();
    return;
  }
}

void SerialLine::Refresh() {
  FlushOutput();
  FillInput();
}

LineStatus SerialLine::Current() {
  LineStatus status;
  status.input_ready = !input_.empty();
  if (gone_) {
    status.output_empty = true;
    return status;
  }
  int lines = 0;
  if (ioctl(fd_, TIOCMGET, &lines) == 0) {
    status.carrier = (lines & TIOCM_CAR) != 0;
  } else {
    // No modem status lines at all (a pseudo-terminal): the line is as good
    // as connected.
    status.carrier = errno == ENOTTY || errno == EINVAL;
  }
  int queued = 0;
  if (ioctl(fd_, TIOCOUTQ, &queued) != 0) queued = 0;
  status.output_empty = output_.empty() && queued == 0;
  return status;
}

LineStatus SerialLine::Status() {
  if (fd_ < 0) return LineStatus{};
  Refresh();
  LineStatus status = Current();
  // Polled back to back with nothing new: give news a moment to arrive
  // before answering. A status poll between peeks (the carrier check of a
  // verifier waiting for a key) leaves the waiting to the peek.
  if (answered_ && SameStatus(status, last_)) {
    short events = input_.size() < kInputRoom ? POLLIN : 0;
    if (!output_.empty()) events |= POLLOUT;
    WaitOnLine(gone_ ? -1 : fd_, events);
    Refresh();
    status = Current();
  }
  last_ = status;
  answered_ = true;
  return status;
}

void SerialLine::SetDtr(bool raised) {
  answered_ = false;
  if (fd_ < 0 || gone_) return;
  int bits = TIOCM_DTR;
  ioctl(fd_, raised ? TIOCMBIS : TIOCMBIC, &bits);  // fails harmlessly without modem lines
}

void SerialLine::PurgeInput() {
  answered_ = false;
  if (fd_ < 0) return;
  input_.clear();
  if (!gone_) tcflush(fd_, TCIFLUSH);
}

bool SerialLine::TransmitNoWait(uint8_t byte) {
  answered_ = false;
  if (fd_ < 0 || gone_) return true;  // nobody listens: the byte goes nowhere
  FlushOutput();
  if (output_.size() >= kOutputRoom) {
    // Full: wait a moment for room rather than have the sender spin.
    WaitOnLine(fd_, POLLOUT);
    FlushOutput();
    if (gone_) return true;
    if (output_.size() >= kOutputRoom) return false;
  }
  output_.push_back(static_cast<char>(byte));
  FlushOutput();
  return true;
}

int SerialLine::Peek() {
  answered_ = false;
  if (fd_ < 0) return -1;
  Refresh();
  if (input_.empty()) {
    WaitOnLine(gone_ ? -1 : fd_, POLLIN);
    Refresh();
  }
  return input_.empty() ? -1 : static_cast<uint8_t>(input_.front());
}

}  // namespace ports
