#include "door/check/check_device.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "platform/text_reader.h"
#include "ports/device_open.h"
#include "ports/uucp_lock.h"
#include "testing/fake_device_probe.h"
#include "testing/pseudo_terminal.h"
#include "testing/scratch_dir.h"
#include "testing/sleeping_process.h"

namespace door {
namespace {

// The device section of the report for settings of rv.cfg's form.
class CheckDeviceTest : public ::testing::Test {
 protected:
  void Load(const std::string& lines) {
    platform::TextReader file;
    file.SetText("PORT 0\r\nMODEMINIT AT S2=128 &C1 &D2\r\n" + lines);
    settings_ = verifier::VerifierSettings();
    settings_.LoadLines(file);
  }
  // 1 when the section finds a problem, as the door's verdict would be.
  int Check(std::string* out) {
    std::ostringstream text;
    CheckReport report(text);
    CheckDevice(report, probe_, settings_, /*ask_modem=*/false);
    *out = text.str();
    warnings_ = report.warnings;
    return report.problems == 0 ? 0 : 1;
  }

  fakes::ScratchDir dir_;
  fakes::FakeProbe probe_;
  verifier::VerifierSettings settings_;
  int warnings_ = 0;
};

// A refused device: its real owner, group and mode, and what lets the
// BBS's user open it, whatever group that is.
TEST_F(CheckDeviceTest, RefusedDeviceAdviceFollowsItsOwnerGroupAndMode) {
  // Root may give the file any group: Debian's serial group then; another
  // user gives it its own.
  // (A static build under qemu-user may find no names: numbers then.)
  gid_t other = getgid();
  if (geteuid() == 0) {
    const struct group* dialout = getgrnam("dialout");
    other = dialout != nullptr ? dialout->gr_gid : 20;
  }
  ASSERT_NE(other, 0u) << "the test needs a group other than root";
  const struct passwd* user = getpwuid(getuid());
  const std::string owner = user != nullptr ? user->pw_name : std::to_string(getuid());
  const struct group* named = getgrgid(other);
  const std::string other_name = named != nullptr ? named->gr_name : std::to_string(other);
  const struct group* root_group = getgrgid(0);
  const std::string root_name = root_group != nullptr ? root_group->gr_name : "0";
  struct Case {
    mode_t mode;
    gid_t group;
    std::string wanted;
  } cases[] = {
      {0600, other,
       "with mode 0600: only its owner may open it; give it a group for the BBS's "
       "user with read and write (as root: chgrp dialout "},
      {0660, other,
       "with mode 0660: add the user the BBS runs as to the group \"" + other_name +
           "\" (adduser USER " + other_name + ") and log that user in again"},
      {0660, 0, "with mode 0660: only root and its group may open it; give it a group"},
      {0666, other, "with mode 0666: every user may open it, so something else refuses it"},
  };
  probe_.failure = "Permission denied";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wanted);
    if (c.group == 0 && geteuid() != 0) {  // only root gives a file the group root
      std::cerr << "not run as root: the case of a device of the group root is left out\n";
      continue;
    }
    dir_.Write("modem", "");
    ASSERT_EQ(chown(dir_.File("modem").c_str(), getuid(), c.group), 0);
    ASSERT_EQ(chmod(dir_.File("modem").c_str(), c.mode), 0);
    Load(("DEVICE " + dir_.File("modem") + "\r\n"));
    std::string out;
    EXPECT_EQ(Check(&out), 1);
    const std::string group = c.group == 0 ? root_name : other_name;
    EXPECT_NE(out.find("warning: \"" + dir_.File("modem") + "\" belongs to " + owner + ":" + group +
                       " " + c.wanted),
              std::string::npos)
        << out;
  }
}

TEST_F(CheckDeviceTest, DeviceNamesThatAreFineGetNoWarning) {
  for (const char* device : {"/dev/ttyS0", "/dev/ttyUSB0", "rfc2217://127.0.0.1:7000",
                             "RFC2217://[::1]:7000", "./modem", "ttyS0", "/dev/com1"}) {
    SCOPED_TRACE(device);
    Load((std::string("DEVICE ") + device + "\r\n"));
    std::string out;
    EXPECT_EQ(Check(&out), 0) << out;
    EXPECT_EQ(warnings_, 0) << out;
  }
}

TEST_F(CheckDeviceTest, TheDevicesNotesAndWarningsAreShown) {
  Load(("DEVICE rfc2217://modem:7001\r\n"));
  probe_.found.notes = {
      "flow control none at the server; FLOWCONTROL is not set, so the door "
      "leaves it so"};
  probe_.found.warnings = {"rfc2217://modem:7001: the server set the rate to 9600, not 57600"};
  std::string out;
  EXPECT_EQ(Check(&out), 0) << out;
  EXPECT_NE(out.find("  \"rfc2217://modem:7001\": flow control none at the server"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("  warning: \"rfc2217://modem:7001\": the server set the rate to 9600, "
                     "not 57600\n"),
            std::string::npos)
      << out;
}

// A FLOWCONTROL that is none of the values: its warning says what the door
// does instead, whether or not the device opens (no device line then).
TEST_F(CheckDeviceTest, AnUnknownFlowControlSaysWhatTheDoorDoes) {
  const std::string serial =
      "  warning: FLOWCONTROL \"HARDWARE\" is none of RTSCTS, XONXOFF and NONE, so the door "
      "does as without it: it keeps the port's RTS/CTS as it is and turns XON/XOFF off\n";
  const std::string network =
      "  warning: FLOWCONTROL \"HARDWARE\" is none of RTSCTS, XONXOFF and NONE, so the door "
      "does as without it: it leaves the flow control as the server has it\n";
  struct Case {
    std::string device;
    bool opens;
    std::string wanted;
  } cases[] = {
      {"/dev/ttyS0", true, serial},
      {"/dev/ttyS0", false, serial},
      {"rfc2217://modem:7001", true, network},
      {"rfc2217://modem:7001", false, network},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.device + (c.opens ? " opens" : " does not open"));
    Load("DEVICE " + c.device + "\r\nFLOWCONTROL hardware\r\n");
    probe_.failure = c.opens ? "" : "No such file or directory";
    probe_.found.flow = c.opens ? "RTS/CTS" : "";
    std::string out;
    EXPECT_EQ(Check(&out), c.opens ? 0 : 1) << out;
    EXPECT_NE(out.find(c.wanted), std::string::npos) << out;
    EXPECT_EQ(out.find("below"), std::string::npos) << out;
    EXPECT_EQ(warnings_, 1) << out;
  }
}

TEST_F(CheckDeviceTest, WhatStopsTheDoorOnADeviceThatOpensIsAProblem) {
  Load("DEVICE /dev/ttyS0\r\n");
  probe_.found.problems = {"the door cannot make its lock"};
  std::string out;
  EXPECT_EQ(Check(&out), 1) << out;
  EXPECT_NE(out.find("  \"/dev/ttyS0\": opens\n"), std::string::npos) << out;
  EXPECT_NE(out.find("  problem: \"/dev/ttyS0\": the door cannot make its lock\n"),
            std::string::npos)
      << out;
}

ports::PortOptions OptionsFor(const std::string& device, const std::string& lock_directory) {
  ports::PortOptions options;
  options.device = device;
  options.lock_directory = lock_directory;
  return options;
}

TEST(RealDeviceProbeTest, OpensTerminalsOnly) {
  RealDeviceProbe probe;
  fakes::ScratchDir dir;
  fakes::PseudoTerminal terminal;
  const DeviceFindings pty = probe.Probe(OptionsFor(terminal.slave_name(), dir.path()));
  EXPECT_EQ(pty.failure, "");
  ASSERT_EQ(pty.notes.size(), 1u);
  EXPECT_EQ(pty.notes[0], "no lock file (" +
                              ports::UucpLockPath(dir.path(), terminal.slave_name()) +
                              "); the door makes one while it runs");
  EXPECT_TRUE(pty.flow == "none" || pty.flow == "RTS/CTS" || pty.flow == "XON/XOFF") << pty.flow;
  EXPECT_TRUE(probe.IsPseudoTerminal(terminal.slave_name()));
  EXPECT_FALSE(probe.IsPseudoTerminal("/dev/null"));
  EXPECT_FALSE(probe.IsPseudoTerminal("rfc2217://127.0.0.1:1"));
  dir.Write("plain", "x");
  EXPECT_EQ(probe.Probe(OptionsFor(dir.File("plain"), dir.path())).failure, "not a serial device");
  EXPECT_FALSE(probe.IsPseudoTerminal(dir.File("plain")));
  EXPECT_FALSE(probe.IsPseudoTerminal(dir.File("missing")));
  EXPECT_EQ(probe.Probe(OptionsFor(dir.File("missing"), dir.path())).failure,
            "No such file or directory");
  // A network port that nobody listens on: bound here, but not listening.
  const int held = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(held, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(held, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  socklen_t length = sizeof address;
  ASSERT_EQ(getsockname(held, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const std::string reason =
      probe
          .Probe(OptionsFor("rfc2217://127.0.0.1:" + std::to_string(ntohs(address.sin_port)),
                            dir.path()))
          .failure;
  close(held);
  EXPECT_NE(reason.find("refused"), std::string::npos) << reason;
  EXPECT_NE(probe.Probe(OptionsFor("socket://127.0.0.1:1", dir.path())).failure, "");
}

// A name that is no device of this host gets no lock line: the door would
// make no lock for it.
TEST(RealDeviceProbeTest, NoLockLineForWhatIsNoDevice) {
  RealDeviceProbe probe;
  fakes::ScratchDir dir;
  fakes::PseudoTerminal terminal;
  dir.Write("plain", "x");
  for (const std::string& device :
       {terminal.slave_name() + " ", dir.File("missing"), dir.File("plain"), std::string("COM1"),
        std::string("rfc2217:/127.0.0.1:7001")}) {
    SCOPED_TRACE(device);
    const DeviceFindings found = probe.Probe(OptionsFor(device, dir.path()));
    EXPECT_NE(found.failure, "");
    EXPECT_TRUE(found.notes.empty()) << found.notes[0];
    EXPECT_EQ(found.flow, "");
  }
}

// Where the door would make the port's lock, the check makes a file of its
// own in the lock directory and removes it: never under the port's lock
// name, which a door starting meanwhile would take for a holder's.
TEST(RealDeviceProbeTest, TheLockDirectoryIsTriedUnderANameOfItsOwn) {
  RealDeviceProbe probe;
  fakes::ScratchDir dir;
  fakes::PseudoTerminal terminal;
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, dir.path().c_str(), IN_CREATE | IN_DELETE), 0);
  const DeviceFindings found = probe.Probe(OptionsFor(terminal.slave_name(), dir.path()));
  std::vector<std::string> created, deleted;
  alignas(inotify_event) char events[4096];
  for (ssize_t got; (got = read(watch, events, sizeof events)) > 0;) {
    for (char* at = events; at < events + got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(at);
      (event->mask & IN_CREATE ? created : deleted).push_back(event->name);
      at += sizeof(inotify_event) + event->len;
    }
  }
  close(watch);
  EXPECT_EQ(found.failure, "");
  EXPECT_TRUE(found.problems.empty()) << found.problems[0];
  ASSERT_EQ(created.size(), 1u) << "one file is made";
  EXPECT_NE(created[0].rfind("LCK..", 0), 0u) << created[0];
  EXPECT_EQ(deleted, created);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// Without a lock directory the door takes no lock, and the check says so.
TEST(RealDeviceProbeTest, NoLockDirectoryNoLock) {
  RealDeviceProbe probe;
  fakes::ScratchDir dir;
  fakes::PseudoTerminal terminal;
  const DeviceFindings found = probe.Probe(OptionsFor(terminal.slave_name(), dir.File("none")));
  EXPECT_EQ(found.failure, "");
  EXPECT_TRUE(found.problems.empty()) << found.problems[0];
  ASSERT_EQ(found.notes.size(), 1u);
  EXPECT_EQ(found.notes[0],
            "no lock directory (" + dir.File("none") + "): the door runs without a lock");
}

// The port another program holds is reported by its lock and not opened.
TEST(RealDeviceProbeTest, ALockedPortIsInUse) {
  RealDeviceProbe probe;
  fakes::ScratchDir dir;
  fakes::PseudoTerminal terminal;
  const std::string slave = terminal.slave_name();
  const std::string lock = ports::UucpLockPath(dir.path(), slave);
  fakes::SleepingProcess holder;
  dir.Write(lock.substr(dir.path().size() + 1), ports::UucpLockText(holder.pid()));
  const DeviceFindings found = probe.Probe(OptionsFor(slave, dir.path()));
  holder.Stop();
  EXPECT_EQ(
      found.failure.rfind(
          "in use: " + lock + " is held by process " + std::to_string(holder.pid()) + " (", 0),
      0u)
      << found.failure;
  const DeviceFindings stale = probe.Probe(OptionsFor(slave, dir.path()));
  EXPECT_EQ(stale.failure, "");
  ASSERT_FALSE(stale.notes.empty());
  EXPECT_NE(stale.notes[0].find("no longer running; the door removes it"), std::string::npos)
      << stale.notes[0];
  EXPECT_TRUE(dir.Exists(lock.substr(dir.path().size() + 1))) << "the check removes nothing";
}

// Runs `probe` on `options` in a child process whose opens of a device as
// the door opens one (read and write, no controlling terminal, without
// waiting) the kernel refuses with EPERM, as a device policy refuses them
// (a seccomp filter on the open's flags, so the lock directory's files are
// made as ever); the failure the probe found and a line for each problem,
// or why there are none.
std::string FailureOfARefusedOpen(RealDeviceProbe& probe, const ports::PortOptions& options) {
  int result[2];
  if (pipe2(result, O_CLOEXEC) != 0) return std::string("no pipe: ") + std::strerror(errno);
  const pid_t child = fork();
  if (child == 0) {
    close(result[0]);
    constexpr uint32_t kDoorsOpen = O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
    constexpr uint32_t kFlagsLow =
        offsetof(seccomp_data, args[2]) + (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? 0 : 4);
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_openat, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kFlagsLow),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kDoorsOpen, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    std::string text;
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
      text = std::string("no seccomp filter: ") + std::strerror(errno);
    } else {
      const DeviceFindings found = probe.Probe(options);
      text = found.failure;
      for (const std::string& problem : found.problems) text += "\n" + problem;
    }
    const bool written = write(result[1], text.data(), text.size()) == ssize_t(text.size());
    _exit(written ? 0 : 1);
  }
  close(result[1]);
  std::string text;
  char chunk[512];
  for (ssize_t got; (got = read(result[0], chunk, sizeof chunk)) > 0;) text.append(chunk, got);
  close(result[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return text;
}

// An open refused with EPERM, as a device policy refuses it (systemd's
// DevicePolicy= and DeviceAllow=): the reason names the drop-in line that
// allows the device, as the door's own failure does.
TEST(RealDeviceProbeTest, AnOpenThatIsNotPermittedNamesThePolicyThatMayRefuseIt) {
  if (std::getenv("RINGHOLD_EMULATOR") != nullptr)
    GTEST_SKIP() << "no seccomp filter of the program's own under "
                 << std::getenv("RINGHOLD_EMULATOR");
  RealDeviceProbe probe;
  fakes::ScratchDir dir;
  fakes::PseudoTerminal terminal;
  const std::string failure =
      FailureOfARefusedOpen(probe, OptionsFor(terminal.slave_name(), dir.path()));
  // No problem besides: the lock directory was tried as ever.
  EXPECT_EQ(failure, ports::DeviceOpenFailure(terminal.slave_name(), EPERM));
  EXPECT_NE(failure.find("the drop-in line DeviceAllow=char-pts rw allows this one"),
            std::string::npos)
      << failure;
}

}  // namespace
}  // namespace door
