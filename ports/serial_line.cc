#include "ports/serial_line.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "ports/device_open.h"

namespace ports {
namespace {

// Room of the driver's own buffers. The kernel keeps its own queues behind
// them; these only hold what the kernel would not take or what a peek read.
constexpr size_t kRoom = 1024;
// How long a release waits for queued output to go out.
constexpr int64_t kCloseDrainNs = 2000000000;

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

void ApplyLineFormat(const platform::LineFormat& format, termios* settings) {
  speed_t speed = B0;
  if (SpeedForRate(format.rate, &speed)) {
    cfsetispeed(settings, speed);
    cfsetospeed(settings, speed);
  }
  settings->c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB);
  static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
  settings->c_cflag |= kSizes[format.data_bits - 5];
  if (format.parity != platform::Parity::kNone) settings->c_cflag |= PARENB;
  if (format.parity == platform::Parity::kOdd) settings->c_cflag |= PARODD;
  if (format.stop_bits == 2) settings->c_cflag |= CSTOPB;
}

void ApplyFlowControl(FlowControl flow, termios* settings) {
  settings->c_iflag &= ~(IXON | IXOFF | IXANY);
  switch (flow) {
    case FlowControl::kKeep:
      return;
    case FlowControl::kRtsCts:
      settings->c_cflag |= CRTSCTS;
      return;
    case FlowControl::kXonXoff:
      settings->c_iflag |= IXON | IXOFF;
      break;
    case FlowControl::kNone:
      break;
  }
  settings->c_cflag &= ~CRTSCTS;
}

FlowControl FlowControlOf(const termios& settings) {
  if (settings.c_cflag & CRTSCTS) return FlowControl::kRtsCts;
  if ((settings.c_iflag & (IXON | IXOFF)) == (IXON | IXOFF)) return FlowControl::kXonXoff;
  return FlowControl::kNone;
}

SerialLine::SerialLine(std::string device, uint32_t lockbaud, FlowControl flow,
                       platform::TickSchedule& ticks, std::string lock_directory)
    : FdLine(device, Kind::kDevice, ticks, kRoom),
      device_(std::move(device)),
      lockbaud_(lockbaud),
      flow_(flow),
      lock_(std::move(lock_directory)) {}

SerialLine::~SerialLine() {
  Close();
}

bool SerialLine::OpenLine() {
  carrier_fresh_until_ns_ = 0;
  speed_t locked = B0;
  if (lockbaud_ != 0 && !SpeedForRate(lockbaud_, &locked)) {
    return Fail("the port cannot be locked at " + std::to_string(lockbaud_) +
                " bits per second (not a rate the system knows)");
  }
  std::string why;
  if (!lock_.Acquire(device_, &why)) return Fail(why);
  // Non-blocking, so that neither the open nor any read or write waits for
  // carrier or for the other side.
  OpenedDevice device = OpenDeviceNoWait(device_);
  if (device.result != OpenedDevice::Result::kOpened) {
    lock_.Release();
    return Fail(DeviceOpenFailure(device_, device.error));
  }
  Adopt(std::move(device.fd));
  found_ = device.found;
  termios raw = found_;
  cfmakeraw(&raw);
  ApplyFlowControl(flow_, &raw);  // every byte value is data unless XON/XOFF is asked for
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
  if (tcsetattr(fd_.get(), TCSANOW, &raw) != 0) {
    const int error = errno;  // letting the lock go makes calls of its own
    lock_.Release();
    return Fail(std::strerror(error));
  }
  return true;
}

void SerialLine::CloseLine() {
  DrainOutput(platform::MonotonicNs() + kCloseDrainNs);
  termios now{};
  termios restored = found_;
  if (tcgetattr(fd_.get(), &now) == 0) {
    // The rate stays as 00h or the lock set it.
    cfsetispeed(&restored, cfgetispeed(&now));
    cfsetospeed(&restored, cfgetospeed(&now));
  }
  restored.c_cflag &= ~HUPCL;
  tcsetattr(fd_.get(), TCSANOW, &restored);
  fd_.Reset();
  lock_.Release();
}

void SerialLine::ApplyLineControl(uint8_t line_control) {
  if (lockbaud_ != 0) return;  // a locked port keeps its rate
  termios settings{};
  if (tcgetattr(fd_.get(), &settings) != 0) return;
  ApplyLineFormat(platform::DecodeLineControl(line_control), &settings);
  tcsetattr(fd_.get(), TCSANOW, &settings);
}

void SerialLine::ApplyDtr(bool raised) {
  carrier_fresh_until_ns_ = 0;
  int bits = TIOCM_DTR;
  ioctl(fd_.get(), raised ? TIOCMBIS : TIOCMBIC, &bits);  // fails harmlessly without modem lines
}

void SerialLine::PurgeDevice() {
  tcflush(fd_.get(), TCIFLUSH);
}

void SerialLine::Absorb(std::string_view bytes) {
  Keep(bytes);
}

void SerialLine::QueueByte(uint8_t byte) {
  output_.push_back(static_cast<char>(byte));
}

bool SerialLine::ReadCarrier() {
  // The modem lines change no descriptor state a wait could see: a waiting
  // line reads them once a tick, when it wakes.
  if (platform::MonotonicNs() < carrier_fresh_until_ns_) return carrier_;
  int lines = 0;
  if (ioctl(fd_.get(), TIOCMGET, &lines) == 0) {
    carrier_ = (lines & TIOCM_CAR) != 0;
  } else {
    // No modem status lines at all (a pseudo-terminal): the line is as good
    // as connected.
    carrier_ = errno == ENOTTY || errno == EINVAL;
  }
  carrier_fresh_until_ns_ = ticks_.NextTickNs();
  return carrier_;
}

}  // namespace ports
