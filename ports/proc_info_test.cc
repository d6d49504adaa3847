#include "ports/proc_info.h"

#include <fcntl.h>
#include <linux/kcmp.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <sched.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "testing/pseudo_terminal.h"

namespace ports {
namespace {

// A child that waits until it is killed; with `device` it holds that
// device open first, and with `user` it runs as that user.
class Child {
 public:
  explicit Child(const char* device = nullptr, uid_t user = 0) {
    int ready[2];
    if (pipe(ready) != 0) std::abort();
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      if (device != nullptr && open(device, O_RDWR | O_NOCTTY) < 0) _exit(1);
      if (user != 0 && setresuid(user, user, user) != 0) _exit(1);
      (void)!write(ready[1], "x", 1);
      for (;;) pause();
    }
    close(ready[1]);
    char byte;
    started_ = read(ready[0], &byte, 1) == 1;
    close(ready[0]);
  }
  ~Child() { Reap(); }
  pid_t pid() const { return pid_; }
  bool started() const { return started_; }
  // Kills the child and waits for it: its id is then no process's.
  void Reap() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -pid_;
  }

 private:
  pid_t pid_;
  bool started_ = false;
};

// A child of two threads, as an emulator may be: `device` is held by the
// second thread in a descriptor table of its own (unshare(CLONE_FILES)), or
// by the process while its first thread, the leader, has exited and the
// second runs on. `others` more threads share the process's table.
class ThreadedChild {
 public:
  enum class Holding { kOwnTable, kLeaderExited };

  ThreadedChild(const char* device, Holding holding, int others = 0) {
    int ready[2];
    if (pipe(ready) != 0) std::abort();
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      if (holding == Holding::kLeaderExited && open(device, O_RDWR | O_NOCTTY) < 0) _exit(1);
      for (int i = 0; i < others; ++i) {
        std::thread([] {
          for (;;) pause();
        }).detach();
      }
      std::thread([=] {
        if (holding == Holding::kOwnTable &&
            (unshare(CLONE_FILES) != 0 || open(device, O_RDWR | O_NOCTTY) < 0))
          _exit(1);
        const pid_t tid = gettid();
        (void)!write(ready[1], &tid, sizeof tid);
        for (;;) pause();
      }).detach();
      // The leader alone ends (exit(2), not exit_group), unwinding nothing.
      if (holding == Holding::kLeaderExited) syscall(SYS_exit, 0);
      for (;;) pause();
    }
    close(ready[1]);
    started_ = read(ready[0], &thread_, sizeof thread_) == sizeof thread_;
    close(ready[0]);
    // The leader's exit comes after the thread said it runs.
    for (int waited = 0; started_ && holding == Holding::kLeaderExited &&
                         ProcessState(pid_) != 'Z' && waited < 10000;
         waited += 10)
      usleep(10000);
  }
  ~ThreadedChild() {
    kill(pid_, SIGKILL);
    // A traced thread waits for its tracer (this test, if one) to be reaped.
    waitpid(thread_, nullptr, __WALL);
    waitpid(pid_, nullptr, 0);
  }
  pid_t pid() const { return pid_; }
  pid_t thread() const { return thread_; }
  bool started() const { return started_; }

 private:
  pid_t pid_ = -1;
  pid_t thread_ = -1;
  bool started_ = false;
};

// Sets this process's command name for the test's time.
class OwnName {
 public:
  OwnName() { prctl(PR_GET_NAME, saved_); }
  ~OwnName() { prctl(PR_SET_NAME, saved_); }
  void Set(const std::string& name) { prctl(PR_SET_NAME, name.c_str()); }

 private:
  char saved_[17] = {};
};

TEST(ProcInfoTest, TheRunningProgramIsThisTestsExecutable) {
  const std::string program = RunningProgram();
  ASSERT_FALSE(program.empty());
  EXPECT_EQ(program.front(), '/');
  EXPECT_EQ(program.substr(program.rfind('/') + 1), "proc_info_test");
  EXPECT_EQ(access(program.c_str(), X_OK), 0) << program;
}

TEST(ProcInfoTest, AProcessRunsUntilItIsWaitedFor) {
  EXPECT_TRUE(ProcessRuns(getpid()));
  EXPECT_TRUE(ProcessRuns(1));  // another user's (EPERM) or root's
  Child child;
  ASSERT_TRUE(child.started());
  EXPECT_TRUE(ProcessRuns(child.pid()));
  EXPECT_TRUE(AnyThreadRuns(child.pid()));
  kill(child.pid(), SIGKILL);
  siginfo_t info{};
  ASSERT_EQ(waitid(P_PID, static_cast<id_t>(child.pid()), &info, WEXITED | WNOWAIT), 0);
  EXPECT_TRUE(ProcessRuns(child.pid()));  // ended, not yet waited for
  EXPECT_EQ(ProcessState(child.pid()), 'Z');
  EXPECT_FALSE(AnyThreadRuns(child.pid()));
  const pid_t gone = child.pid();
  child.Reap();
  EXPECT_FALSE(ProcessRuns(gone));
  EXPECT_FALSE(AnyThreadRuns(gone));
  EXPECT_EQ(ProcessState(gone), '\0');
  EXPECT_EQ(ParentOf(gone), 0);
  EXPECT_EQ(CommandName(gone), "");
}

// Names as a process may give itself: the kernel shows them as they are,
// so a parenthesis, a blank or a line end in a name must not move the
// fields of /proc/PID/stat, and a name is taken to its first line end.
TEST(ProcInfoTest, ANameOfAnyBytesIsReadAndKeepsTheFieldsAfterIt) {
  struct Case {
    std::string set;
    std::string read;
  } cases[] = {
      {"plain", "plain"},
      {"two words", "two words"},
      {"x) Z 1 (y", "x) Z 1 (y"},
      {"x)\n) T 1 (", "x)"},
      {"lf\nrest", "lf"},
      {"cr\rx", "cr\rx"},
      {"back\\slash", "back\\slash"},
      {"esc\x1b[1m", "esc\x1b[1m"},
      {"\x7f\x80\xff", "\x7f\x80\xff"},
      {std::string("nul\0after", 9), "nul"},
      {"sixteen-letters!", "sixteen-letters"},  // the kernel keeps 15
  };
  // qemu-user (the cross builds' emulator) writes its own /proc/PID/stat
  // for the program it runs, with 0 for the state: there the state is not
  // the kernel's, and only the name and the parent are checked.
  const char* emulator = std::getenv("RINGHOLD_EMULATOR");
  if (emulator != nullptr) std::cout << "the state is not checked under " << emulator << "\n";
  OwnName name;
  for (const Case& c : cases) {
    name.Set(c.set);
    EXPECT_EQ(CommandName(getpid()), c.read);
    EXPECT_EQ(ParentOf(getpid()), getppid());
    if (emulator == nullptr) {
      EXPECT_EQ(ProcessState(getpid()), 'R');
    }
  }
}

TEST(ProcInfoTest, AncestorsAreTheParentsUpToInit) {
  EXPECT_TRUE(IsOwnAncestor(getppid()));
  const pid_t grandparent = ParentOf(getppid());
  if (grandparent > 1) {
    EXPECT_TRUE(IsOwnAncestor(grandparent));
  }
  EXPECT_EQ(IsOwnAncestor(1), getppid() == 1);
  EXPECT_FALSE(IsOwnAncestor(getpid()));
  Child child;
  ASSERT_TRUE(child.started());
  EXPECT_EQ(ParentOf(child.pid()), getpid());
  EXPECT_FALSE(IsOwnAncestor(child.pid()));
  EXPECT_FALSE(IsOwnAncestor(0));
}

TEST(ProcInfoTest, AStoppedProcessIsStoppedInEveryThread) {
  Child child;
  ASSERT_TRUE(child.started());
  EXPECT_FALSE(ProcessStopped(child.pid()));
  // Running or asleep in pause(), as the scheduler has it.
  EXPECT_NE(std::string("RS").find(ProcessState(child.pid())), std::string::npos);
  ASSERT_EQ(kill(child.pid(), SIGSTOP), 0);
  int status = 0;
  ASSERT_EQ(waitpid(child.pid(), &status, WUNTRACED), child.pid());
  EXPECT_TRUE(ProcessStopped(child.pid()));
  EXPECT_EQ(ProcessState(child.pid()), 'T');
  const pid_t gone = child.pid();
  child.Reap();
  EXPECT_FALSE(ProcessStopped(gone));
}

TEST(ProcInfoTest, OwnerIsTheRealUserAndTracerTheProcessThatTracesIt) {
  // As root the child runs as nobody, so the id read is not just this one's.
  const uid_t user = getuid() == 0 ? 65534 : getuid();
  Child child(nullptr, getuid() == 0 ? user : 0);
  ASSERT_TRUE(child.started());
  uid_t uid = 0;
  pid_t tracer = -1;
  ASSERT_TRUE(ReadOwnerAndTracer(child.pid(), &uid, &tracer));
  EXPECT_EQ(uid, user);
  EXPECT_EQ(tracer, 0);
  if (std::getenv("RINGHOLD_EMULATOR") == nullptr) {
    ASSERT_EQ(ptrace(PTRACE_SEIZE, child.pid(), nullptr, nullptr), 0);
    ASSERT_TRUE(ReadOwnerAndTracer(child.pid(), &uid, &tracer));
    EXPECT_EQ(tracer, getpid());
  }
  const pid_t gone = child.pid();
  child.Reap();
  EXPECT_FALSE(ReadOwnerAndTracer(gone, &uid, &tracer));
}

TEST(ProcInfoTest, HoldersOfADeviceAreFoundByItsNumber) {
  fakes::PseudoTerminal terminal;
  const std::string slave = terminal.slave_name();
  struct stat st;
  ASSERT_EQ(stat(slave.c_str(), &st), 0);
  Child holder(slave.c_str());
  Child other;
  ASSERT_TRUE(holder.started());
  ASSERT_TRUE(other.started());
  EXPECT_EQ(HoldsDevice(holder.pid(), st.st_rdev), 1);
  EXPECT_EQ(HoldsDevice(other.pid(), st.st_rdev), 0);
  EXPECT_EQ(HoldsDevice(getpid(), st.st_rdev), 0);  // the master is another device

  const int own = open(slave.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(own, 0);
  EXPECT_EQ(HoldsDevice(getpid(), st.st_rdev), 1);
  const DeviceHolders found = FindProcessesHolding(st.st_rdev, getpid());
  EXPECT_EQ(found.error, "");
  EXPECT_EQ(found.pids, std::vector<pid_t>{holder.pid()});  // this process left out
  const DeviceHolders with_self = FindProcessesHolding(st.st_rdev, 0);
  EXPECT_EQ(std::count(with_self.pids.begin(), with_self.pids.end(), getpid()), 1);

  const pid_t gone = holder.pid();
  holder.Reap();
  EXPECT_EQ(HoldsDevice(gone, st.st_rdev), 0);
  EXPECT_TRUE(FindProcessesHolding(st.st_rdev, getpid()).pids.empty());
  close(own);
}

// A thread with a descriptor table of its own, or a process whose leader
// has exited (an empty /proc/PID/fd): the device is found in the thread's.
TEST(ProcInfoTest, HoldersAreFoundInEveryThread) {
  for (const auto holding :
       {ThreadedChild::Holding::kOwnTable, ThreadedChild::Holding::kLeaderExited}) {
    fakes::PseudoTerminal terminal;
    struct stat st;
    ASSERT_EQ(stat(terminal.slave_name().c_str(), &st), 0);
    ThreadedChild holder(terminal.slave_name().c_str(), holding);
    ASSERT_TRUE(holder.started());
    const bool leader_exited = holding == ThreadedChild::Holding::kLeaderExited;
    if (leader_exited) {
      EXPECT_EQ(ProcessState(holder.pid()), 'Z');
    }
    EXPECT_TRUE(AnyThreadRuns(holder.pid()));
    EXPECT_EQ(HoldsDevice(holder.pid(), st.st_rdev), 1) << leader_exited;
    EXPECT_EQ(FindProcessesHolding(st.st_rdev, getpid()).pids, std::vector<pid_t>{holder.pid()});
    EXPECT_TRUE(ProcessRuns(holder.pid()));
  }
}

// Threads that share a table have it read once: with the leader's table
// read, only a thread's own is read after it; with the leader gone, the
// first thread's stands for the others. Where kcmp cannot tell, every
// thread's is read.
TEST(ProcInfoTest, EachDescriptorTableIsReadOnce) {
  const bool kcmp_tells = syscall(SYS_kcmp, getpid(), getpid(), KCMP_FILES, 0, 0) == 0;
  constexpr int kOthers = 3;
  for (const auto holding :
       {ThreadedChild::Holding::kOwnTable, ThreadedChild::Holding::kLeaderExited}) {
    const bool leader_exited = holding == ThreadedChild::Holding::kLeaderExited;
    fakes::PseudoTerminal terminal;
    ThreadedChild child(terminal.slave_name().c_str(), holding, kOthers);
    ASSERT_TRUE(child.started());
    const std::string process = "/proc/" + std::to_string(child.pid());
    std::vector<std::string> read;
    EXPECT_TRUE(ForEachDescriptorTable(child.pid(), [&](const std::string& fds) {
      read.push_back(fds);
      return true;
    }));
    ASSERT_FALSE(read.empty());
    EXPECT_EQ(read[0], process + "/fd");
    if (!kcmp_tells) {
      // Every thread's (an emulator may run threads of its own besides),
      // the leader's once.
      const auto tasks = std::distance(std::filesystem::directory_iterator(process + "/task"),
                                       std::filesystem::directory_iterator());
      EXPECT_GE(tasks, 2 + kOthers);
      EXPECT_EQ(read.size(), static_cast<size_t>(tasks));
      continue;
    }
    ASSERT_EQ(read.size(), 2u) << leader_exited;
    if (!leader_exited) {
      EXPECT_EQ(read[1], process + "/task/" + std::to_string(child.thread()) + "/fd");
    } else {
      EXPECT_TRUE(read[1].starts_with(process + "/task/")) << read[1];
      EXPECT_NE(read[1], process + "/task/" + std::to_string(child.pid()) + "/fd");
    }
  }
}

TEST(ProcInfoTest, KindsOfDeviceAreTheNamesProcDevicesGivesTheirNumber) {
  const std::vector<std::string> names = CharacterDeviceNames(136);
  EXPECT_EQ(std::count(names.begin(), names.end(), "pts"), 1);
  // Block devices are not character devices: 7 is loop there, vcs here.
  for (const std::string& name : CharacterDeviceNames(7)) EXPECT_NE(name, "loop");
  EXPECT_TRUE(CharacterDeviceNames(100000).empty());
}

TEST(ProcInfoTest, AProcessWhoseLeaderHasExitedIsStoppedWhenItsOtherThreadsAre) {
  fakes::PseudoTerminal terminal;
  ThreadedChild holder(terminal.slave_name().c_str(), ThreadedChild::Holding::kLeaderExited);
  ASSERT_TRUE(holder.started());
  EXPECT_FALSE(ProcessStopped(holder.pid()));
  ASSERT_EQ(kill(holder.pid(), SIGSTOP), 0);
  bool stopped = false;
  for (int waited = 0; !(stopped = ProcessStopped(holder.pid())) && waited < 10000; waited += 10)
    usleep(10000);
  EXPECT_TRUE(stopped);
  kill(holder.pid(), SIGCONT);
}

TEST(ProcInfoTest, ATracerOfAnyThreadIsTheProcesssTracer) {
  if (std::getenv("RINGHOLD_EMULATOR") != nullptr)
    GTEST_SKIP() << "ptrace is not there under " << std::getenv("RINGHOLD_EMULATOR");
  fakes::PseudoTerminal terminal;
  ThreadedChild child(terminal.slave_name().c_str(), ThreadedChild::Holding::kOwnTable);
  ASSERT_TRUE(child.started());
  ASSERT_NE(child.thread(), child.pid());
  ASSERT_EQ(ptrace(PTRACE_SEIZE, child.thread(), nullptr, nullptr), 0) << std::strerror(errno);
  uid_t uid = 0;
  pid_t tracer = 0;
  ASSERT_TRUE(ReadOwnerAndTracer(child.pid(), &uid, &tracer));
  EXPECT_EQ(tracer, getpid());
}

}  // namespace
}  // namespace ports
