#include "bridge/system_hand_over.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "gtest/gtest.h"
#include "ports/proc_info.h"
#include "ports/uucp_lock.h"
#include "testing/scratch_dir.h"
#include "testing/sleeping_process.h"

namespace bridge {
namespace {

constexpr int kWaitMs = 10000;  // bounds a broken test, never met by a working one

// Reads what `fd` gives within the bound until `wanted` bytes came.
std::string ReadSome(int fd, size_t wanted) {
  std::string got;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
  while (got.size() < wanted && std::chrono::steady_clock::now() < end) {
    pollfd ready{fd, POLLIN, 0};
    if (poll(&ready, 1, 50) != 1) continue;
    char chunk[256];
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n <= 0) break;
    got.append(chunk, static_cast<size_t>(n));
  }
  return got;
}

bool WaitUntilStopped(pid_t pid, bool stopped) {
  for (int waited = 0; waited < kWaitMs; waited += 10) {
    if (ports::ProcessStopped(pid) == stopped) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// A pseudo-terminal whose slave side a child process holds and reads, as an
// emulator holds its serial port: every byte it reads goes into a pipe. The
// reader is the child's only thread, or a second thread, which may be left
// alone when the first, the leader, exits.
class HeldTerminal {
 public:
  enum class Reader { kLeader, kThread, kThreadLeaderExited };

  explicit HeldTerminal(Reader reader = Reader::kLeader) {
    int slave = -1;
    char name[128];
    if (openpty(&master_, &slave, name, nullptr, nullptr) != 0) std::abort();
    slave_name_ = name;
    termios raw{};
    tcgetattr(slave, &raw);
    cfmakeraw(&raw);
    tcsetattr(slave, TCSANOW, &raw);
    int ends[2], ready[2];
    if (pipe(ends) != 0 || pipe(ready) != 0) std::abort();
    holder_ = fork();
    if (holder_ == 0) {
      close(master_);
      close(ends[0]);
      close(ready[0]);
      const auto read_line = [=] {
        const pid_t tid = gettid();
        (void)!write(ready[1], &tid, sizeof tid);
        char byte;
        while (read(slave, &byte, 1) == 1) {
          if (write(ends[1], &byte, 1) != 1) break;
        }
        _exit(0);
      };
      if (reader == Reader::kLeader) read_line();
      std::thread(read_line).detach();
      // The leader alone ends (exit(2), not exit_group), unwinding nothing.
      if (reader == Reader::kThreadLeaderExited) syscall(SYS_exit, 0);
      for (;;) pause();
    }
    // The child alone holds the slave now.
    close(slave);
    close(ends[1]);
    close(ready[1]);
    heard_ = ends[0];
    if (read(ready[0], &reader_, sizeof reader_) != sizeof reader_) std::abort();
    close(ready[0]);
    for (int waited = 0; reader == Reader::kThreadLeaderExited &&
                         ports::ProcessState(holder_) != 'Z' && waited < kWaitMs;
         waited += 10)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ~HeldTerminal() {
    kill(holder_, SIGKILL);
    kill(holder_, SIGCONT);
    // A traced thread waits for its tracer (this test, if one) to be reaped.
    if (reader_ != holder_) waitpid(reader_, nullptr, __WALL);
    waitpid(holder_, nullptr, 0);
    close(master_);
    close(heard_);
  }
  pid_t holder() const { return holder_; }
  pid_t reader() const { return reader_; }
  const std::string& slave_name() const { return slave_name_; }
  void Send(const std::string& bytes) const {
    if (write(master_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
      std::abort();
  }
  // What the holder has read so far (up to `wanted` bytes, waiting for them).
  std::string Heard(size_t wanted) const { return ReadSome(heard_, wanted); }

 private:
  int master_ = -1;
  std::string slave_name_;
  pid_t holder_ = -1;
  pid_t reader_ = -1;  // the thread that reads
  int heard_ = -1;
};

TEST(SystemHandOverTest, FindsExactlyTheProcessThatHoldsTheDeviceByAnyPath) {
  HeldTerminal terminal;
  fakes::ScratchDir dir;
  ASSERT_EQ(symlink(terminal.slave_name().c_str(), dir.File("modem").c_str()), 0);
  for (const std::string& path : {terminal.slave_name(), dir.File("modem")}) {
    const HolderSearch search = FindDeviceHolders(path, getpid());
    EXPECT_EQ(search.error, "");
    ASSERT_EQ(search.holders.size(), 1u) << path;
    EXPECT_EQ(search.holders[0].pid, terminal.holder());
    EXPECT_EQ(search.holders[0].uid, getuid());
    EXPECT_EQ(search.holders[0].tracer, 0);
  }
}

// The device is found in every thread's descriptors: a leader that has
// exited shows none of its own (an empty /proc/PID/fd) while its other
// thread reads every key.
TEST(SystemHandOverTest, AHolderWhoseLeaderHasExitedIsFoundStoppedAndResumed) {
  HeldTerminal terminal(HeldTerminal::Reader::kThreadLeaderExited);
  ASSERT_EQ(ports::ProcessState(terminal.holder()), 'Z');
  terminal.Send("a");
  ASSERT_EQ(terminal.Heard(1), "a");
  SystemHandOver hand_over;
  const HolderSearch search = hand_over.FindHolders(terminal.slave_name());
  ASSERT_EQ(search.holders.size(), 1u);
  EXPECT_EQ(search.holders[0].pid, terminal.holder());
  std::string why;
  std::unique_ptr<StoppedHolder> stopped = hand_over.Stop(search.holders[0], &why);
  ASSERT_NE(stopped, nullptr) << why;
  EXPECT_TRUE(stopped->Alive());

  const int door = open(terminal.slave_name().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(door, 0);
  terminal.Send("1N\r");
  EXPECT_EQ(ReadSome(door, 3), "1N\r");
  close(door);

  ASSERT_EQ(stopped->Resume(&why), Resumed::kSent) << why;
  terminal.Send("b");
  EXPECT_EQ(terminal.Heard(1), "b");
}

TEST(SystemHandOverTest, TheDevicesOwnerAndKindAreTold) {
  HeldTerminal terminal;
  const HolderSearch search = FindDeviceHolders(terminal.slave_name(), getpid());
  EXPECT_TRUE(search.pseudo_terminal);
  EXPECT_EQ(search.device_owner, getuid());
  // Root's, or, in a user namespace that maps no root, the overflow user's.
  struct stat null_status;
  ASSERT_EQ(stat("/dev/null", &null_status), 0) << std::strerror(errno);
  const HolderSearch null = FindDeviceHolders("/dev/null", getpid());
  EXPECT_EQ(null.error, "");
  EXPECT_FALSE(null.pseudo_terminal);
  EXPECT_EQ(null.device_owner, null_status.st_uid);
}

// Traces `tid` (PTRACE_SEIZE) from the test: "" when it is traced, why
// the test cannot go on otherwise. qemu-user (the cross builds' emulator)
// has no ptrace: said, not hidden; anywhere else it is a failure.
std::string Seize(pid_t tid) {
  if (ptrace(PTRACE_SEIZE, tid, nullptr, nullptr) == 0) return "";
  if (errno == ENOSYS && std::getenv("RINGHOLD_EMULATOR") != nullptr)
    return std::string("ptrace is not there under ") + std::getenv("RINGHOLD_EMULATOR");
  ADD_FAILURE() << "PTRACE_SEIZE: " << std::strerror(errno);
  return "PTRACE_SEIZE failed";
}

// The holder of `terminal`, traced by the test, is found with its tracer
// and is not stopped, also when it was found before the tracer came.
void ExpectTracedHolderIsNotStopped(const HeldTerminal& terminal) {
  SystemHandOver hand_over;
  const HolderSearch search = hand_over.FindHolders(terminal.slave_name());
  ASSERT_EQ(search.holders.size(), 1u);
  EXPECT_EQ(search.holders[0].tracer, getpid());
  // Found before the tracer came: Stop looks again.
  Holder found = search.holders[0];
  found.tracer = 0;
  std::string why;
  EXPECT_EQ(hand_over.Stop(found, &why), nullptr);
  EXPECT_EQ(why, "it is traced by process " + std::to_string(getpid()));
  EXPECT_FALSE(ports::ProcessStopped(terminal.holder()));
}

TEST(SystemHandOverTest, ATracedHolderIsNotStopped) {
  // A traced process that is sent SIGSTOP stops for its tracer, and only
  // the tracer lets it run on: SIGCONT from the bridge would not.
  HeldTerminal terminal;
  const std::string skip = Seize(terminal.holder());
  if (!skip.empty()) GTEST_SKIP() << skip;
  ExpectTracedHolderIsNotStopped(terminal);
}

TEST(SystemHandOverTest, AHolderWithATracedThreadIsNotStopped) {
  // A tracer attaches to one thread; that thread would stay stopped for it.
  HeldTerminal terminal(HeldTerminal::Reader::kThread);
  ASSERT_NE(terminal.reader(), terminal.holder());
  const std::string skip = Seize(terminal.reader());
  if (!skip.empty()) GTEST_SKIP() << skip;
  ExpectTracedHolderIsNotStopped(terminal);
}

TEST(SystemHandOverTest, AHolderThatEndedWhileStoppedIsNotResumed) {
  HeldTerminal terminal;
  SystemHandOver hand_over;
  std::string why;
  auto stopped = hand_over.Stop(hand_over.FindHolders(terminal.slave_name()).holders.at(0), &why);
  ASSERT_NE(stopped, nullptr) << why;
  // Killed while stopped, and not yet waited for by its parent (this
  // test): a signal would still be taken, and a "resumed" be false.
  ASSERT_EQ(kill(terminal.holder(), SIGKILL), 0);
  for (int waited = 0; stopped->Alive() && waited < kWaitMs; waited += 10)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(stopped->Alive());
  EXPECT_EQ(stopped->Resume(&why), Resumed::kEnded);
}

TEST(SystemHandOverTest, ADeviceThatIsNoneIsAnError) {
  fakes::ScratchDir dir;
  dir.Write("plain", "x");
  EXPECT_EQ(FindDeviceHolders(dir.File("plain"), getpid()).error,
            dir.File("plain") + ": not a serial device");
  EXPECT_EQ(FindDeviceHolders(dir.File("none"), getpid()).error,
            dir.File("none") + ": No such file or directory");
}

TEST(SystemHandOverTest, AStoppedHolderReadsNothingAndGetsWhatComesAfterItResumes) {
  HeldTerminal terminal;
  terminal.Send("a");
  ASSERT_EQ(terminal.Heard(1), "a");  // it does read the line while it runs

  SystemHandOver hand_over;
  const HolderSearch search = hand_over.FindHolders(terminal.slave_name());
  ASSERT_EQ(search.holders.size(), 1u);
  std::string why;
  std::unique_ptr<StoppedHolder> stopped = hand_over.Stop(search.holders[0], &why);
  ASSERT_NE(stopped, nullptr) << why;
  EXPECT_TRUE(ports::ProcessStopped(terminal.holder()));
  EXPECT_TRUE(stopped->Alive());

  // The door's turn: every key reaches it.
  const int door = open(terminal.slave_name().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(door, 0);
  terminal.Send("1N\r");
  EXPECT_EQ(ReadSome(door, 3), "1N\r");
  close(door);

  ASSERT_EQ(stopped->Resume(&why), Resumed::kSent) << why;
  ASSERT_TRUE(WaitUntilStopped(terminal.holder(), false));
  terminal.Send("b");
  EXPECT_EQ(terminal.Heard(1), "b");  // nothing of the door's keys before it
}

TEST(SystemHandOverTest, ThePortLockIsTheDoorsAncestorsAndGoesWhenLetGo) {
  fakes::ScratchDir locks;
  SystemHandOver hand_over(locks.path());
  std::string why;
  std::unique_ptr<PortLock> lock = hand_over.LockPort("/dev/ttyUSB0", &why);
  ASSERT_NE(lock, nullptr) << why;
  EXPECT_EQ(locks.Read("LCK..ttyUSB0"), std::string(10 - std::to_string(getpid()).size(), ' ') +
                                            std::to_string(getpid()) + "\n");

  // The door is this process's child: the lock is its ancestor's, so the
  // port is the door's to use and the lock is left alone.
  const pid_t door = fork();
  if (door == 0) {
    ports::UucpLock doors_lock(locks.path());
    std::string doors_why;
    const bool usable = doors_lock.Acquire("/dev/ttyUSB0", &doors_why) && !doors_lock.held();
    _exit(usable ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(door, &status, 0), door);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(locks.Exists("LCK..ttyUSB0"));

  lock.reset();
  EXPECT_FALSE(locks.Exists("LCK..ttyUSB0"));
}

TEST(SystemHandOverTest, APortAnotherProgramHasLockedIsNotTaken) {
  fakes::ScratchDir locks;
  fakes::SleepingProcess other;  // not an ancestor of this process
  locks.Write("LCK..ttyUSB0", ports::UucpLockText(other.pid()));
  SystemHandOver hand_over(locks.path());
  std::string why;
  EXPECT_EQ(hand_over.LockPort("/dev/ttyUSB0", &why), nullptr);
  EXPECT_EQ(why.rfind("/dev/ttyUSB0: in use: " + locks.File("LCK..ttyUSB0") +
                          " is held by process " + std::to_string(other.pid()),
                      0),
            0u)
      << why;
  EXPECT_TRUE(locks.Exists("LCK..ttyUSB0"));  // another's lock stays
}

TEST(SystemHandOverTest, AHolderTheSysopStoppedStaysStopped) {
  HeldTerminal terminal;
  kill(terminal.holder(), SIGSTOP);
  ASSERT_TRUE(WaitUntilStopped(terminal.holder(), true));
  SystemHandOver hand_over;
  std::string why;
  auto stopped = hand_over.Stop(hand_over.FindHolders(terminal.slave_name()).holders.at(0), &why);
  ASSERT_NE(stopped, nullptr) << why;
  EXPECT_EQ(stopped->Resume(&why), Resumed::kLeftStopped);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(ports::ProcessStopped(terminal.holder()));
}

TEST(SystemHandOverTest, NeverStopsInitItsOwnAncestorsOrAProcessThatIsGone) {
  SystemHandOver hand_over;
  std::string why;
  EXPECT_EQ(hand_over.Stop(Holder{getppid(), "parent", 0}, &why), nullptr);
  EXPECT_EQ(why, "it is init or an ancestor of ringhold-bridge itself");
  EXPECT_EQ(hand_over.Stop(Holder{1, "init", 0}, &why), nullptr);
  EXPECT_EQ(why, "it is init or an ancestor of ringhold-bridge itself");

  const pid_t gone = fork();
  if (gone == 0) _exit(0);
  waitpid(gone, nullptr, 0);
  EXPECT_EQ(hand_over.Stop(Holder{gone, "gone", 0}, &why), nullptr);
  EXPECT_EQ(why, "it has ended");
}

TEST(SystemHandOverTest, AProcessThatNoLongerHoldsTheDeviceIsNotStopped) {
  HeldTerminal terminal;
  HeldTerminal other;
  SystemHandOver hand_over;
  Holder found = hand_over.FindHolders(terminal.slave_name()).holders.at(0);
  found.pid = other.holder();  // the id now names a process on another device
  std::string why;
  EXPECT_EQ(hand_over.Stop(found, &why), nullptr);
  EXPECT_EQ(why, "it no longer holds the device");
  EXPECT_FALSE(ports::ProcessStopped(other.holder()));
}

TEST(SystemHandOverTest, RestorePutsBackWhatTheDoorChanged) {
  HeldTerminal terminal;
  SystemHandOver hand_over;
  std::string why;
  const int door = open(terminal.slave_name().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(door, 0);
  termios found{};
  ASSERT_EQ(tcgetattr(door, &found), 0);

  std::unique_ptr<SavedPort> untouched = hand_over.SavePort(terminal.slave_name(), &why);
  ASSERT_NE(untouched, nullptr) << why;
  EXPECT_EQ(untouched->Restore(), "");

  std::unique_ptr<SavedPort> saved = hand_over.SavePort(terminal.slave_name(), &why);
  ASSERT_NE(saved, nullptr) << why;
  termios changed = found;
  cfsetispeed(&changed, B2400);
  cfsetospeed(&changed, B2400);
  changed.c_cflag ^= HUPCL;
  changed.c_cflag ^= CSTOPB;  // a pseudo-terminal keeps 8 bits and no parity
  changed.c_lflag |= ICANON;
  ASSERT_EQ(tcsetattr(door, TCSANOW, &changed), 0);
  EXPECT_EQ(saved->Restore(),
            "the rate, the character format, hang-up on close, the terminal modes");
  termios now{};
  ASSERT_EQ(tcgetattr(door, &now), 0);
  EXPECT_EQ(cfgetospeed(&now), cfgetospeed(&found));
  EXPECT_EQ(now.c_cflag, found.c_cflag);
  EXPECT_EQ(now.c_lflag, found.c_lflag);
  close(door);
}

}  // namespace
}  // namespace bridge
