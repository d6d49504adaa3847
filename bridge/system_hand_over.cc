/*
 * Finds, stops and resumes the process that holds a serial device, and saves and restores the
 * port's settings. A search by device number yields Holder records; Stop checks such a record
 * again, since the process may have changed in the meantime, and hands its ProcessHandle on to a
 * SystemStoppedHolder, which later resumes the same process. SavePort leaves an open descriptor
 * and the settings found in a SystemSavedPort, whose Restore writes back what differs. Failures
 * come back as null or false with a reason in `why`, or in the search's `error`.
 */
#include "bridge/system_hand_over.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <utility>

#include "platform/unique_fd.h"
#include "ports/device_open.h"
#include "ports/proc_info.h"

namespace bridge {
namespace {

constexpr int kStopPollMs = 5;

// Through syscall(2): Debian 12's <sys/pidfd.h> declares these without C
// linkage, so a C++ program cannot link them.
int PidfdOpen(pid_t pid) {
  return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}

int PidfdSignal(int pidfd, int signal) {
  return static_cast<int>(syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0));
}

// When a signal interrupts the sleep, nanosleep writes the time left into `pause`, so the loop
// sleeps just the rest and not the whole time again.
void SleepMs(int ms) {
  timespec pause{0, static_cast<long>(ms) * 1000000L};
  while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
  }
}

// A process to signal: through a pidfd, which stays with the process it was
// opened for; where the kernel has none (before Linux 5.3, or under a tool
// that does not know the call) by its id, checked just before each use.
class ProcessHandle {
 public:
  // ENOSYS means the kernel has no pidfds: the handle then works by process id, and failure_ is 0
  // for a running process or ESRCH for one that has ended. Another errno is kept as it is, and
  // Stop refuses the process for it.
  explicit ProcessHandle(pid_t pid) : pid_(pid), pidfd_(PidfdOpen(pid)) {
    if (!pidfd_.is_open()) failure_ = errno != ENOSYS ? errno : Ended() ? ESRCH : 0;
  }
  ProcessHandle(const ProcessHandle&) = delete;
  ProcessHandle& operator=(const ProcessHandle&) = delete;

  // The errno of a pidfd that could not be had for a process, 0 when usable.
  int failure() const { return failure_; }
  bool Ended() const {
    if (pidfd_.is_open()) {
      pollfd ready{pidfd_.get(), POLLIN, 0};
      // A pidfd becomes readable when its process ends. The timeout of 0 makes this a look and not
      // a wait, and a failed poll (-1) counts as not ended.
      return poll(&ready, 1, 0) == 1;
    }
    // Not while another thread runs on after the leader's exit.
    return !ports::AnyThreadRuns(pid_);
  }
  bool Signal(int signal) const {
    if (pidfd_.is_open()) return PidfdSignal(pidfd_.get(), signal) == 0;
    // kill takes just a number, which may belong to another process once this one is gone. ESRCH
    // is set by hand so that callers see the same errno as from a pidfd.
    if (Ended()) {
      errno = ESRCH;
      return false;
    }
    return kill(pid_, signal) == 0;
  }

 private:
  pid_t pid_;
  platform::UniqueFd pidfd_;
  int failure_ = 0;
};

class SystemStoppedHolder : public StoppedHolder {
 public:
  SystemStoppedHolder(std::unique_ptr<ProcessHandle> process, bool was_stopped)
      : process_(std::move(process)), was_stopped_(was_stopped) {}
  bool Alive() override { return !process_->Ended(); }
  Resumed Resume(std::string* why) override {
    // An ended process that its parent has not yet waited for still takes
    // signals: look first.
    if (process_->Ended()) return Resumed::kEnded;
    if (was_stopped_) return Resumed::kLeftStopped;
    if (!process_->Signal(SIGCONT)) {
      // The process can end between the look above and the signal; that is reported as an end, not
      // as a failure.
      if (errno == ESRCH) return Resumed::kEnded;
      *why = std::strerror(errno);
      return Resumed::kFailed;
    }
    return Resumed::kSent;
  }

 private:
  std::unique_ptr<ProcessHandle> process_;
  bool was_stopped_;
};

// Compares field by field, because a memcmp of the whole struct would also compare padding, which
// can differ between equal settings.
bool SameSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 &&
         cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

void AddChange(std::string* changes, const std::string& what) {
  if (!changes->empty()) *changes += ", ";
  *changes += what;
}

class SystemSavedPort : public SavedPort {
 public:
  SystemSavedPort(platform::UniqueFd fd, const termios& found, bool has_lines, int lines)
      : fd_(std::move(fd)), found_(found), has_lines_(has_lines), lines_(lines) {}

  // Names each kind of change before writing the old settings back, because `now` is what the door
  // left. If the port was found at 9600 and is now at 115200 with all else equal, the result is
  // "the rate". Equal settings are not written at all.
  std::string Restore() override {
    std::string changes;
    termios now{};
    if (tcgetattr(fd_.get(), &now) == 0 && !SameSettings(now, found_)) {
      if (cfgetospeed(&now) != cfgetospeed(&found_) || cfgetispeed(&now) != cfgetispeed(&found_))
        AddChange(&changes, "the rate");
      // On Linux the rate is part of c_cflag. These bits are masked out of `other` below, so that
      // a change of rate is not told as changed terminal modes too.
      const tcflag_t rate_bits = CBAUD | CIBAUD;
      if (((now.c_cflag ^ found_.c_cflag) & (CSIZE | PARENB | PARODD | CSTOPB)) != 0)
        AddChange(&changes, "the character format");
      if (((now.c_cflag ^ found_.c_cflag) & HUPCL) != 0) AddChange(&changes, "hang-up on close");
      const tcflag_t other = ~(rate_bits | CSIZE | PARENB | PARODD | CSTOPB | HUPCL);
      if (((now.c_cflag ^ found_.c_cflag) & other) != 0 || now.c_iflag != found_.c_iflag ||
          now.c_oflag != found_.c_oflag || now.c_lflag != found_.c_lflag ||
          std::memcmp(now.c_cc, found_.c_cc, sizeof now.c_cc) != 0)
        AddChange(&changes, "the terminal modes");
      // TCSANOW applies the settings at once, without waiting for output that is still queued.
      if (tcsetattr(fd_.get(), TCSANOW, &found_) != 0)
        AddChange(&changes, std::string("(could not be put back: ") + std::strerror(errno) + ")");
    }
    int lines = 0;
    // The lines are read after the settings are back, since tcsetattr can move them itself: a rate
    // of B0 drops DTR.
    if (has_lines_ && ioctl(fd_.get(), TIOCMGET, &lines) == 0) {
      for (int line : {TIOCM_DTR, TIOCM_RTS}) {
        // With DTR on and RTS off when found, and both on now, DTR is skipped here; RTS is told
        // and cleared with TIOCMBIC, which touches just the bit it is given.
        if ((lines & line) == (lines_ & line)) continue;
        AddChange(&changes, line == TIOCM_DTR ? "DTR" : "RTS");
        int bits = line;
        ioctl(fd_.get(), (lines_ & line) != 0 ? TIOCMBIS : TIOCMBIC, &bits);
      }
    }
    return changes;
  }

 private:
  platform::UniqueFd fd_;
  termios found_;
  bool has_lines_;
  int lines_;
};

// Puts the UUCP lock behind the PortLock interface, so that it lives as long as the pointer the
// caller holds.
class HeldLock : public PortLock {
 public:
  explicit HeldLock(const std::string& directory) : lock_(directory) {}
  ports::UucpLock& lock() { return lock_; }

 private:
  ports::UucpLock lock_;
};

}  // namespace

std::unique_ptr<PortLock> SystemHandOver::LockPort(const std::string& device, std::string* why) {
  auto held = std::make_unique<HeldLock>(lock_directory_);
  if (!held->lock().Acquire(device, why)) {
    *why = device + ": " + *why;
    return nullptr;
  }
  return held;
}

namespace {

// The status of `device`, whose holders are looked for by its device
// number. False, with `why`, when it is no character device.
bool DeviceStatus(const std::string& device, struct stat* st, std::string* why) {
  // stat follows symbolic links, so a link to the device leads to the same device number as the
  // device's own path.
  if (stat(device.c_str(), st) != 0) {
    *why = device + ": " + std::strerror(errno);
    return false;
  }
  if (!S_ISCHR(st->st_mode)) {
    *why = device + ": not a serial device";
    return false;
  }
  return true;
}

}  // namespace

HolderSearch FindDeviceHolders(const std::string& device, pid_t self) {
  HolderSearch search;
  struct stat st;
  if (!DeviceStatus(device, &st, &search.error)) return search;
  // st_rdev is the number of the device itself; st_dev would be that of the file system its node
  // lies on.
  const dev_t number = st.st_rdev;
  search.device_owner = st.st_uid;
  search.pseudo_terminal = ports::IsPseudoTerminalNumber(number);
  const ports::DeviceHolders found = ports::FindProcessesHolding(number, self);
  search.error = found.error;
  search.not_looked_into = found.not_looked_into;
  for (const pid_t pid : found.pids) {
    const std::string name = ports::CommandName(pid);
    Holder holder{pid, name.empty() ? "?" : name, number};
    // A process whose owner and tracer cannot be read is left out, since Stop compares the user id
    // recorded here.
    if (ports::ReadOwnerAndTracer(pid, &holder.uid, &holder.tracer))
      search.holders.push_back(holder);
  }
  return search;
}

HolderSearch SystemHandOver::FindHolders(const std::string& device) {
  return FindDeviceHolders(device, getpid());
}

std::unique_ptr<StoppedHolder> SystemHandOver::Stop(const Holder& holder, std::string* why) {
  if (holder.pid == 1 || ports::IsOwnAncestor(holder.pid)) {
    *why = "it is init or an ancestor of ringhold-bridge itself";
    return nullptr;
  }
  auto process = std::make_unique<ProcessHandle>(holder.pid);
  if (process->failure() != 0) {
    *why = process->failure() == ESRCH
               ? "it has ended"
               : std::string("pidfd_open: ") + std::strerror(process->failure());
    return nullptr;
  }
  // The pidfd pins the process: from here on the id cannot be reused.
  // Check that it is still the process that was found.
  if (ports::HoldsDevice(holder.pid, holder.device) != 1) {
    *why = "it no longer holds the device";
    return nullptr;
  }
  uid_t uid = 0;
  pid_t tracer = 0;
  if (!ports::ReadOwnerAndTracer(holder.pid, &uid, &tracer)) {
    *why = "it has ended";
    return nullptr;
  }
  if (uid != holder.uid || tracer != 0) {
    *why = tracer != 0 ? "it is traced by process " + std::to_string(tracer)
                       : "its user changed since it was found";
    return nullptr;
  }
  // This must be read before SIGSTOP is sent: afterwards a process the sysop had stopped looks
  // like one stopped here, and Resume could not tell which to leave alone.
  const bool was_stopped = ports::ProcessStopped(holder.pid);
  if (!process->Signal(SIGSTOP)) {
    *why = errno == ESRCH ? "it has ended" : std::string("SIGSTOP: ") + std::strerror(errno);
    return nullptr;
  }
  // The move below empties `process` but leaves the handle where it is, so this reference holds as
  // long as `stopped` does.
  const ProcessHandle& stopping = *process;
  auto stopped = std::make_unique<SystemStoppedHolder>(std::move(process), was_stopped);
  // SIGSTOP takes effect some time after it is sent, so the state is polled: at 0, 5, 10 and so on
  // up to 2000 ms, which makes 400 sleeps at most. `waited` counts just the sleeps asked for, so
  // the real time can be somewhat longer.
  for (int waited = 0;; waited += kStopPollMs) {
    if (stopping.Ended()) {
      *why = "it has ended";
      return nullptr;
    }
    if (ports::ProcessStopped(holder.pid)) break;
    if (waited >= kStopWaitMs) {
      // A SIGSTOP that takes effect late would leave the process stopped with nobody to resume it.
      // SIGCONT also discards a stop signal still pending. The outcome goes to `ignored`, so that
      // `why` tells of the timeout.
      std::string ignored;
      (void)stopped->Resume(&ignored);
      *why = "it did not stop within " + std::to_string(kStopWaitMs) + " ms";
      return nullptr;
    }
    SleepMs(kStopPollMs);
  }
  return stopped;
}

std::unique_ptr<SavedPort> SystemHandOver::SavePort(const std::string& device, std::string* why) {
  ports::OpenedDevice opened = ports::OpenDeviceNoWait(device);
  if (opened.result != ports::OpenedDevice::Result::kOpened) {
    *why = device + ": " + ports::DeviceOpenFailure(device, opened.error);
    return nullptr;
  }
  int lines = 0;
  // A device without modem lines, such as a pseudo-terminal, fails this call; Restore then leaves
  // the lines alone and still puts the terminal settings back.
  const bool has_lines = ioctl(opened.fd.get(), TIOCMGET, &lines) == 0;
  return std::make_unique<SystemSavedPort>(std::move(opened.fd), opened.found, has_lines, lines);
}

}  // namespace bridge
