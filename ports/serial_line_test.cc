#include "ports/serial_line.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "gtest/gtest.h"
#include "platform/line_control.h"
#include "platform/line_driver.h"
#include "platform/local_screen.h"
#include "platform/real_clock.h"
#include "testing/pseudo_terminal.h"
#include "testing/scratch_dir.h"
#include "testing/sleeping_process.h"
#include "testing/syscall_detour.h"

namespace ports {
namespace {

using fakes::ScratchDir;
using platform::kFossilSignature;
using platform::kPeekNothing;
using platform::kStatusOutputEmpty;
using platform::LineDriver;
using platform::LocalScreen;
using platform::PortLine;

// The test's pseudo-terminal, with what the tests do on its master side.
class Pty : public fakes::PseudoTerminal {
 public:
  // On Linux a tcgetattr on the master reports the slave's settings, so this works whether or not
  // a line has the slave open. If the call fails, the caller gets an all-zero structure.
  termios Settings() const {
    termios t{};
    tcgetattr(master(), &t);
    return t;
  }
  void Set(const termios& t) const { tcsetattr(master(), TCSANOW, &t); }
  // The write has to be taken whole, since callers count on every byte being under way. A failed
  // ASSERT leaves this helper only, and the calling test goes on with the failure recorded.
  void Write(const std::string& bytes) const {
    ASSERT_EQ(write(master(), bytes.data(), bytes.size()), ssize_t(bytes.size()));
  }
  // Reads what the line sent until `count` bytes have come, polling the
  // line's status between reads so that it passes on what it still holds.
  std::string Read(size_t count, PortLine& line) const {
    std::string got;
    // `idle` counts empty polls in a row and goes back to 0 with each chunk. After 5000 of them
    // the loop gives up and returns the shorter string, so callers must compare the result.
    for (int idle = 0; got.size() < count && idle < 5000;) {
      pollfd entry{master(), POLLIN, 0};
      if (poll(&entry, 1, 0) > 0) {
        char chunk[4096];
        // The cap keeps bytes beyond `count` in the terminal for a later read: with 6 wanted and 4
        // here, at most 2 are asked for.
        ssize_t n = read(master(), chunk, std::min(sizeof chunk, count - got.size()));
        if (n <= 0) break;
        got.append(chunk, size_t(n));
        idle = 0;
      } else {
        line.Status();
        ++idle;
      }
    }
    return got;
  }
};

// The tick schedule of the real clock, and a lock directory of the tests'
// own (the lock files are named after the pseudo-terminals, which other
// programs of this machine use too).
platform::TickSchedule& Ticks() {
  // Built at the first call and kept until the program ends, so it outlives the lines that are
  // handed a reference to it.
  static platform::RealClock clock;
  return clock;
}
const std::string& Locks() {
  static ScratchDir dir;
  return dir.path();
}

// Polls the line's peek until a byte shows; the line waits a little on each
// empty poll, so this is bounded by the loop count, not by a clock.
int PeekUntilByte(PortLine& line) {
  // A byte comes back as 0 to 255 and nothing as a negative number, so FFh (255) is not mistaken
  // for an empty line.
  for (int i = 0; i < 5000; ++i) {
    int byte = line.Peek();
    if (byte >= 0) return byte;
  }
  return -1;
}

// LineDriver is given a screen, but the test that uses this one looks only at call results and
// bytes, so whatever is drawn is dropped.
struct NullScreen : LocalScreen {
  void ClearAll() override {}
  void SetWindow(int, int) override {}
  void ClearWindow() override {}
  void WriteLine(std::string_view) override {}
  void PutAnsi(uint8_t) override {}
  void PutBios(uint8_t) override {}
};

// The settings before the open are mostly the opposite of what the line wants, so each change at
// open and each return at close shows up. Stop bits and rate are the exception: with `lockbaud` 0
// and kKeep the open leaves them as found.
TEST(SerialLineTest, OpensRawWithoutHangupOnCloseAndRestoresOnClose) {
  Pty pty;
  termios before = pty.Settings();
  before.c_lflag |= ICANON | ECHO;
  before.c_iflag |= IXON | ICRNL;
  before.c_oflag |= OPOST | ONLCR;
  // CLOCAL off and HUPCL on are both reversed by the open. At close they part ways: CLOCAL goes
  // back to off, while HUPCL stays off instead of returning.
  before.c_cflag = (before.c_cflag & ~CLOCAL) | CSTOPB | HUPCL;
  cfsetispeed(&before, B1200);
  cfsetospeed(&before, B1200);
  pty.Set(before);

  SerialLine line(pty.slave_name(), 0, FlowControl::kKeep, Ticks(), Locks());
  ASSERT_TRUE(line.Open()) << line.FailureReason();
  termios open = pty.Settings();
  EXPECT_EQ(open.c_lflag & (ICANON | ECHO | ISIG), 0u);
  EXPECT_EQ(open.c_iflag & (IXON | ICRNL | ISTRIP), 0u);
  EXPECT_EQ(open.c_oflag & OPOST, 0u);
  EXPECT_EQ(open.c_cflag & (CSIZE | PARENB), tcflag_t(CS8));
  EXPECT_NE(open.c_cflag & CSTOPB, 0u) << "the stop bits found are kept";
  EXPECT_EQ(open.c_cflag & HUPCL, 0u);
  EXPECT_NE(open.c_cflag & CLOCAL, 0u);
  EXPECT_EQ(cfgetospeed(&open), speed_t(B1200)) << "the rate found is kept";

  line.Close();
  termios after = pty.Settings();
  EXPECT_EQ(after.c_lflag & (ICANON | ECHO), tcflag_t(ICANON | ECHO));
  EXPECT_EQ(after.c_iflag & (IXON | ICRNL), tcflag_t(IXON | ICRNL));
  EXPECT_EQ(after.c_oflag & (OPOST | ONLCR), tcflag_t(OPOST | ONLCR));
  // Masking with both bits and expecting CSTOPB alone also demands that CLOCAL is off again, as it
  // was found.
  EXPECT_EQ(after.c_cflag & (CSTOPB | CLOCAL), tcflag_t(CSTOPB));
  EXPECT_EQ(after.c_cflag & HUPCL, 0u) << "hang-up-on-close stays off";
  EXPECT_EQ(cfgetospeed(&after), speed_t(B1200));
}

TEST(SerialLineTest, LineFormatSetsTermios) {
  struct Case {
    uint8_t code;
    speed_t speed;
    tcflag_t format;  // CSIZE, PARENB, PARODD, CSTOPB
  };
  const Case cases[] = {
      {0x43, B300, CS8},
      {0x83, B1200, CS8},
      {0xA3, B2400, CS8},
      {0xE3, B9600, CS8},
      {0x03, B19200, CS8},
      {0x23, B38400, CS8},
      {0x63, B600, CS8},
      {0xC3, B4800, CS8},
      {0xBE, B2400, CS7 | PARENB | CSTOPB},
      {0xA9, B2400, CS6 | PARENB | PARODD},
      {0xA0, B2400, CS5},
  };
  for (const Case& c : cases) {
    termios settings{};
    settings.c_cflag = CS7 | PARENB | PARODD | CSTOPB | CREAD | CLOCAL;
    cfsetispeed(&settings, B110);
    cfsetospeed(&settings, B110);
    ApplyLineFormat(platform::DecodeLineControl(c.code), &settings);
    EXPECT_EQ(cfgetospeed(&settings), c.speed) << std::hex << int(c.code);
    EXPECT_EQ(cfgetispeed(&settings), c.speed) << std::hex << int(c.code);
    EXPECT_EQ(settings.c_cflag & (CSIZE | PARENB | PARODD | CSTOPB), c.format)
        << std::hex << int(c.code);
    EXPECT_EQ(settings.c_cflag & (CREAD | CLOCAL), tcflag_t(CREAD | CLOCAL));
  }
}

// A pseudo-terminal keeps the rate and stop bits it is given (it forces
// eight bits without parity), which is enough to see 00h reach the device.
TEST(SerialLineTest, LineControlReachesTheDeviceAndTheRateOutlivesClose) {
  struct Case {
    uint8_t code;
    speed_t speed;
    bool two_stop_bits;
  };
  // E7h is 111 00 1 11: 9600, no parity, two stop bits, eight data bits. The other three ask for
  // one stop bit.
  const Case cases[] = {
      {0x43, B300, false}, {0xA3, B2400, false}, {0x03, B19200, false}, {0xE7, B9600, true}};
  for (const Case& c : cases) {
    Pty pty;
    SerialLine line(pty.slave_name(), 0, FlowControl::kKeep, Ticks(), Locks());
    ASSERT_TRUE(line.Open()) << line.FailureReason();
    line.SetLineControl(c.code);
    termios set = pty.Settings();
    EXPECT_EQ(cfgetospeed(&set), c.speed) << std::hex << int(c.code);
    EXPECT_EQ((set.c_cflag & CSTOPB) != 0, c.two_stop_bits) << std::hex << int(c.code);
    // CloseLine reads the rate in force and copies it into the settings found at open before it
    // puts those back. The rate therefore outlives the close, while the stop bits return to what
    // they were.
    line.Close();
    termios after = pty.Settings();
    EXPECT_EQ(cfgetospeed(&after), c.speed) << "the rate set by 00h stays";
  }
}

TEST(SerialLineTest, LockedRateIsSetAtOpenAndIgnoresLineControl) {
  Pty pty;
  SerialLine line(pty.slave_name(), 115200, FlowControl::kKeep, Ticks(), Locks());
  ASSERT_TRUE(line.Open()) << line.FailureReason();
  termios open = pty.Settings();
  EXPECT_EQ(cfgetospeed(&open), speed_t(B115200));
  // 43h asks for 300 bits per second. ApplyLineControl returns before it touches the device when a
  // rate is locked, so the word format in the call is ignored along with the rate.
  line.SetLineControl(0x43);
  termios set = pty.Settings();
  EXPECT_EQ(cfgetospeed(&set), speed_t(B115200));
  EXPECT_EQ(set.c_cflag & CSIZE, tcflag_t(CS8));
  line.Close();
  termios after = pty.Settings();
  EXPECT_EQ(cfgetospeed(&after), speed_t(B115200));
}

TEST(SerialLineTest, BytesPassUnchangedBothWaysAndPeekDoesNotConsume) {
  Pty pty;
  NullScreen screen;
  auto owned =
      std::make_unique<SerialLine>(pty.slave_name(), 0, FlowControl::kKeep, Ticks(), Locks());
  // Taken before the move, because `owned` is empty afterwards. The pointer stays good as long as
  // the driver keeps the line, and lets the helpers poll it directly.
  SerialLine* line = owned.get();
  LineDriver driver(std::move(owned), &screen);
  ASSERT_EQ(driver.Call(0x0400, 0), kFossilSignature);

  EXPECT_EQ(driver.Call(0x0C00, 0), kPeekNothing);
  // Bytes that a terminal in its usual mode would alter: ICRNL turns the CR into LF, and IXON
  // swallows 11h (XON).
  pty.Write("\xFF\r\n\x11");
  ASSERT_EQ(PeekUntilByte(*line), 0xFF);
  EXPECT_EQ(driver.Call(0x0C00, 0), 0x00FF) << "a received FFh is a character";
  EXPECT_EQ(driver.Call(0x0C00, 0), 0x00FF) << "and stays waiting";
  EXPECT_TRUE(driver.Call(0x0300, 0) & 0x0100) << "input ready";

  // The length is given because the second byte is zero and would otherwise end the string after
  // FFh.
  const std::string sent("\xFF\x00\n\r\x13z", 6);
  // The function number sits in the high byte and the character in the low one. Without the cast a
  // signed char of FFh would widen to -1 and overwrite the function number with ones.
  for (char c : sent) EXPECT_EQ(driver.Call(0x0B00 | uint8_t(c), 0), 1);
  EXPECT_EQ(pty.Read(sent.size(), *line), sent);
  EXPECT_TRUE(driver.Call(0x0300, 0) & kStatusOutputEmpty);
}

TEST(SerialLineTest, PurgeDropsTheDriversBytesAndTheKernels) {
  Pty pty;
  SerialLine line(pty.slave_name(), 0, FlowControl::kKeep, Ticks(), Locks());
  ASSERT_TRUE(line.Open()) << line.FailureReason();
  // A second descriptor on the slave sees how much the kernel holds.
  int watcher = open(pty.slave_name().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(watcher, 0);
  pty.Write("j");
  ASSERT_EQ(PeekUntilByte(line), 'j');  // now in the driver's own buffer
  pty.Write(std::string(2000, 'k'));    // and these in the kernel's
  int in_kernel = 0;
  // The bytes cross to the slave in the background, so the count is asked until it reaches 2000.
  // The line is not called meanwhile, which leaves them in the kernel's queue for the purge to
  // find there.
  for (int i = 0; i < 1000000 && in_kernel < 2000; ++i) ioctl(watcher, FIONREAD, &in_kernel);
  ASSERT_EQ(in_kernel, 2000);

  line.PurgeInput();
  ioctl(watcher, FIONREAD, &in_kernel);
  EXPECT_EQ(in_kernel, 0);
  EXPECT_EQ(line.Peek(), -1);
  EXPECT_FALSE(line.Status().input_ready);
  // A purge drops what has arrived but leaves the line open for new input.
  pty.Write("m");
  EXPECT_EQ(PeekUntilByte(line), 'm');
  close(watcher);
}

TEST(SerialLineTest, FullOutputRefusesBytesUntilTheOtherSideReads) {
  Pty pty;
  SerialLine line(pty.slave_name(), 0, FlowControl::kKeep, Ticks(), Locks());
  ASSERT_TRUE(line.Open()) << line.FailureReason();
  // The kernel moves bytes between the two sides in the background, so a
  // first refusal may pass; many in a row mean the line is full.
  size_t taken = 0;
  // Ends after 50 refusals in total, or at ten million bytes if the line never fills. `taken`
  // counts accepted bytes only.
  for (int refused = 0; taken < 10000000 && refused < 50;) {
    if (line.TransmitNoWait('x')) {
      ++taken;
    } else {
      ++refused;
    }
  }
  ASSERT_LT(taken, 10000000u) << "a side that never reads fills the line";
  EXPECT_FALSE(line.TransmitNoWait('x'));
  EXPECT_FALSE(line.Status().output_empty);

  // Accepted bytes sit partly in the kernel and partly in the driver's buffer; the Status calls
  // inside Read push the latter on as room appears. An exact match shows that no accepted byte was
  // lost and no refused one was sent.
  std::string got = pty.Read(taken, line);
  EXPECT_EQ(got, std::string(taken, 'x'));
  bool empty = false;
  for (int i = 0; i < 5000 && !empty; ++i) empty = line.Status().output_empty;
  EXPECT_TRUE(empty);
  EXPECT_TRUE(line.TransmitNoWait('y'));
}

TEST(SerialLineTest, PseudoTerminalHasCarrierUntilTheOtherSideCloses) {
  Pty pty;
  SerialLine line(pty.slave_name(), 0, FlowControl::kKeep, Ticks(), Locks());
  ASSERT_TRUE(line.Open()) << line.FailureReason();
  EXPECT_TRUE(line.Status().carrier);
  line.SetDtr(false);  // no modem lines here: no effect, no failure
  line.SetDtr(true);
  EXPECT_TRUE(line.Status().carrier);
  pty.Write("q");
  ASSERT_EQ(PeekUntilByte(line), 'q');

  EXPECT_EQ(line.GoneReason(), "");
  pty.CloseMaster();
  bool carrier = true;
  for (int i = 0; i < 5000 && carrier; ++i) carrier = line.Status().carrier;
  EXPECT_FALSE(carrier);
  EXPECT_EQ(line.GoneReason(), "the device hung up");
  EXPECT_TRUE(line.Status().output_empty);
  EXPECT_TRUE(line.TransmitNoWait('z')) << "a dead line takes bytes and sends them nowhere";
  EXPECT_EQ(line.Peek(), 'q') << "what had arrived can still be read";
  line.PurgeInput();
  EXPECT_EQ(line.Peek(), -1);
  line.Close();
}

// Covers three points of failure: a device that does not exist, a file that opens but has no
// terminal settings, and a rate missing from the speed table. That last one is refused before the
// lock is taken or the device opened.
TEST(SerialLineTest, FailedOpenNamesTheDeviceAndTheReason) {
  ScratchDir dir;
  SerialLine missing(dir.File("ttyS3"), 0, FlowControl::kKeep, Ticks(), Locks());
  EXPECT_FALSE(missing.Open());
  EXPECT_EQ(missing.FailureReason(), dir.File("ttyS3") + ": No such file or directory");

  dir.Write("plain", "not a terminal");
  SerialLine plain(dir.File("plain"), 0, FlowControl::kKeep, Ticks(), Locks());
  EXPECT_FALSE(plain.Open());
  EXPECT_EQ(plain.FailureReason(), dir.File("plain") + ": Inappropriate ioctl for device");

  Pty pty;
  SerialLine odd_rate(pty.slave_name(), 12345, FlowControl::kKeep, Ticks(), Locks());
  EXPECT_FALSE(odd_rate.Open());
  EXPECT_NE(odd_rate.FailureReason().find(pty.slave_name() + ": "), std::string::npos);
  EXPECT_NE(odd_rate.FailureReason().find("12345"), std::string::npos);
}

// The settings fail to be set (EIO), and letting the lock go fails a step
// of its own on the way out: the lock file has been taken away meanwhile.
TEST(SerialLineTest, SettingsThatCannotBeSetAreTheReasonAlsoWhenLettingTheLockGoFails) {
  Pty pty;
  ScratchDir locks;
  const std::string lock = UucpLockPath(locks.path(), pty.slave_name());
  const fakes::DetouredRun run = fakes::RunDetoured(
      {SYS_ioctl, TCSETS,
       [&](const seccomp_data&) {
         unlink(lock.c_str());
         return fakes::SyscallResult{0, EIO};
       }},
      [&] {
        SerialLine line(pty.slave_name(), 0, FlowControl::kKeep, Ticks(), locks.path());
        return line.Open() ? "opened" : line.FailureReason();
      });
  if (!run.detoured) GTEST_SKIP() << "no seccomp filter can be set here: " << run.text;
  ASSERT_TRUE(run.returned) << run.text;
  EXPECT_EQ(run.text, pty.slave_name() + ": " + std::strerror(EIO));
}

// A file the kernel will not let anyone write, while it lives.
class ImmutableFile {
 public:
  explicit ImmutableFile(const std::string& path) : path_(path) { error_ = SetFlag(true); }
  ~ImmutableFile() {
    if (error_ == 0) SetFlag(false);
  }
  int error() const { return error_; }

 private:
  int SetFlag(bool on) {
    const int fd = open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    int flags = 0;
    int error = 0;
    if (fd < 0 || ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) {
      error = errno;
    } else {
      flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
      if (ioctl(fd, FS_IOC_SETFLAGS, &flags) != 0) error = errno;
    }
    if (fd >= 0) close(fd);
    return error;
  }
  std::string path_;
  int error_ = 0;
};

TEST(SerialLineTest, AnOpenThatIsNotPermittedNamesThePolicyThatMayRefuseIt) {
  // An immutable file is the one open besides a device policy's that
  // fails with EPERM: setting one takes root (CAP_LINUX_IMMUTABLE). Not
  // under qemu-user, whose translation of the flags' ioctl is not to be
  // trusted with a flag that would keep the file from being removed.
  if (std::getenv("RINGHOLD_EMULATOR") != nullptr)
    GTEST_SKIP() << "no immutable file under " << std::getenv("RINGHOLD_EMULATOR");
  ScratchDir dir;
  dir.Write("ttyAMA0", "");
  ImmutableFile immutable(dir.File("ttyAMA0"));
  if (immutable.error() != 0)
    GTEST_SKIP() << "an immutable file cannot be made here: " << std::strerror(immutable.error());
  SerialLine line(dir.File("ttyAMA0"), 0, FlowControl::kKeep, Ticks(), Locks());
  EXPECT_FALSE(line.Open());
  EXPECT_EQ(line.FailureReason(),
            dir.File("ttyAMA0") + ": " + std::strerror(EPERM) +
                " (a device policy may refuse it, as ringhold-bridge's systemd unit refuses the "
                "kinds of device it does not allow: the drop-in line DeviceAllow=" +
                dir.File("ttyAMA0") + " rw allows this one; see ringhold-bridge(8))");
}

TEST(SerialLineTest, FlowControlIsSetAtOpenAndPutBackAtRelease) {
  struct Case {
    tcflag_t found_c;  // CRTSCTS or 0
    tcflag_t found_i;  // IXON, IXOFF or 0
    FlowControl flow;
    tcflag_t open_c;
    tcflag_t open_i;
  };
  // Found flags, the request, then the flags expected while open. In the third row hardware flow
  // control is found and XON/XOFF asked for, so CRTSCTS must go off at open and come back at
  // close.
  const Case cases[] = {
      {0, 0, FlowControl::kRtsCts, CRTSCTS, 0},
      {0, IXON | IXOFF, FlowControl::kRtsCts, CRTSCTS, 0},
      {CRTSCTS, 0, FlowControl::kXonXoff, 0, IXON | IXOFF},
      {CRTSCTS, IXON, FlowControl::kNone, 0, 0},
      {CRTSCTS, IXON, FlowControl::kKeep, CRTSCTS, 0},  // hardware kept, XON/XOFF off
      {0, IXON | IXOFF, FlowControl::kKeep, 0, 0},
  };
  for (const Case& c : cases) {
    Pty pty;
    termios before = pty.Settings();
    before.c_cflag = (before.c_cflag & ~CRTSCTS) | c.found_c;
    before.c_iflag = (before.c_iflag & ~(IXON | IXOFF)) | c.found_i;
    pty.Set(before);
    SerialLine line(pty.slave_name(), 0, c.flow, Ticks(), Locks());
    ASSERT_TRUE(line.Open()) << line.FailureReason();
    termios open = pty.Settings();
    EXPECT_EQ(open.c_cflag & CRTSCTS, c.open_c) << FlowControlName(c.flow);
    EXPECT_EQ(open.c_iflag & (IXON | IXOFF | IXANY), c.open_i) << FlowControlName(c.flow);
    line.Close();
    termios after = pty.Settings();
    EXPECT_EQ(after.c_cflag & CRTSCTS, c.found_c) << "put back: " << FlowControlName(c.flow);
    EXPECT_EQ(after.c_iflag & (IXON | IXOFF), c.found_i) << "put back: " << FlowControlName(c.flow);
  }
}

TEST(SerialLineTest, TheUucpLockIsHeldFromOpenToRelease) {
  Pty pty;
  ScratchDir locks;
  const std::string lock = UucpLockPath(locks.path(), pty.slave_name());
  SerialLine line(pty.slave_name(), 0, FlowControl::kKeep, Ticks(), locks.path());
  ASSERT_TRUE(line.Open()) << line.FailureReason();
  EXPECT_EQ(InspectUucpLock(locks.path(), pty.slave_name()).holder, UucpLockState::Holder::kStale)
      << "this process's own id (the next line of this process would replace it)";
  // The UUCP lock text is the process id padded to ten characters plus a newline. The substr drops
  // the directory and its slash: for /tmp/a (6 characters), /tmp/a/f becomes f.
  EXPECT_EQ(locks.Read(lock.substr(locks.path().size() + 1)).size(), 11u);
  line.Close();
  EXPECT_FALSE(locks.Exists(lock.substr(locks.path().size() + 1)));
}

TEST(SerialLineTest, APortLockedByAnotherProgramDoesNotOpen) {
  Pty pty;
  ScratchDir locks;
  const std::string lock_name =
      UucpLockPath(locks.path(), pty.slave_name()).substr(locks.path().size() + 1);
  fakes::SleepingProcess holder;
  locks.Write(lock_name, UucpLockText(holder.pid()));
  SerialLine line(pty.slave_name(), 0, FlowControl::kKeep, Ticks(), locks.path());
  EXPECT_FALSE(line.Open());
  holder.Stop();
  EXPECT_NE(line.FailureReason().find(pty.slave_name() + ": in use: "), std::string::npos)
      << line.FailureReason();
  EXPECT_NE(line.FailureReason().find("held by process " + std::to_string(holder.pid())),
            std::string::npos)
      << line.FailureReason();
  EXPECT_EQ(locks.Read(lock_name), UucpLockText(holder.pid()));
  // Its holder gone, the lock is stale: the next open takes the port.
  ASSERT_TRUE(line.Open()) << line.FailureReason();
  line.Close();
  EXPECT_FALSE(locks.Exists(lock_name));
}

// A tick schedule whose next boundary is `ahead` from each ask.
struct FakeTicks : platform::TickSchedule {
  // Counted from the moment of asking, so the boundary keeps moving ahead. At 0 it is already
  // reached, which keeps the open free of tick waits.
  int64_t ahead_ns = 0;
  int64_t NextTickNs() override { return platform::MonotonicNs() + ahead_ns; }
};

TEST(SerialLineTest, APollThatFindsNothingWaitsUntilTheNextTickButNotTwiceInARow) {
  constexpr int64_t kMs = 1000000;
  Pty pty;
  FakeTicks ticks;
  SerialLine line(pty.slave_name(), 0, FlowControl::kKeep, ticks, Locks());
  ASSERT_TRUE(line.Open()) << line.FailureReason();
  ticks.ahead_ns = 30 * kMs;
  int64_t start = platform::MonotonicNs();
  EXPECT_EQ(line.Peek(), -1);
  EXPECT_GE(platform::MonotonicNs() - start, 30 * kMs) << "waited for the tick";
  // Right after a wait the next poll answers at once, so a loop that polls
  // twice a round waits once a round.
  ticks.ahead_ns = 3000 * kMs;
  // The limit is as long as the wait itself, so only a real wait fails the check and a slow
  // machine has plenty of slack.
  start = platform::MonotonicNs();
  EXPECT_EQ(line.Peek(), -1);
  EXPECT_LT(platform::MonotonicNs() - start, 3000 * kMs);
  // A byte that arrives ends a wait at once.
  std::thread typist([&pty] {
    // Gives the main thread time to be inside its wait before the byte comes.
    timespec pause{0, 50 * kMs};
    nanosleep(&pause, nullptr);
    pty.Write("k");
  });
  start = platform::MonotonicNs();
  // The poll before this one answered at once, so this one may wait again. The byte ends that wait
  // after about 50 ms, far short of the 3000 ms tick, and the peek then finds it.
  line.Status();
  EXPECT_EQ(line.Peek(), 'k');
  EXPECT_LT(platform::MonotonicNs() - start, 3000 * kMs);
  // The thread uses `pty` by reference, so it must be done before `pty` goes out of scope.
  typist.join();
  line.Close();
}

}  // namespace
}  // namespace ports
