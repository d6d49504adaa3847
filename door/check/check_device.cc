#include "door/check/check_device.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "door/port_options.h"
#include "platform/real_clock.h"
#include "platform/unique_fd.h"
#include "platform/visible_text.h"
#include "ports/device_open.h"
#include "ports/rfc2217_line.h"
#include "ports/serial_line.h"
#include "ports/uucp_lock.h"

namespace door {

using platform::QuotedText;

namespace {

using verifier::SettingName;
using verifier::VerifierSettings;
using S = VerifierSettings;

constexpr char kDeviceForms[] =
    "name a device path such as /dev/ttyS0 (the first serial port) or rfc2217://HOST:PORT";

// Device names that a sysop may mean as something else: a DOS port name, an
// address with its "://" mistyped. Such a name is taken as a path, which
// does not open.
void CheckDeviceName(CheckReport& report, const std::string& device) {
  const std::string lower = platform::LowerCaseAscii(device);
  const std::string label = SettingName(&S::DEVICE) + " " + QuotedText(device);
  std::string port = lower;
  if (!port.empty() && port.back() == ':') port.pop_back();
  const bool dos_port = (port.rfind("com", 0) == 0 && port.size() > 3 &&
                         port.find_first_not_of("0123456789", 3) == std::string::npos) ||
                        port == "aux";
  if (dos_port) {
    report.Warning(label + " is a DOS port name, not a device of this system; " + kDeviceForms);
    return;
  }
  if (lower.find("://") != std::string::npos) return;
  // "rfc2217:/host", "rfc2217//host", "rfc2217:host": the scheme is there
  // but its "://" is not.
  const size_t letters = lower.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789+.-");
  const bool scheme_typo =
      lower.rfind("rfc2217", 0) == 0 ||
      (letters != std::string::npos && letters > 0 && lower[0] >= 'a' && lower[0] <= 'z' &&
       lower[letters] == ':' && lower.compare(letters, 2, ":/") == 0);
  if (scheme_typo)
    report.Warning(label + " looks like a mistyped network address (\"://\" is missing); " +
                   kDeviceForms);
}

// The names of a file's owner and group, their numbers when they have none.
std::string UserName(uid_t uid) {
  std::vector<char> buffer(16384);
  struct passwd entry, *found = nullptr;
  if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr)
    return found->pw_name;
  return std::to_string(uid);
}

std::string GroupName(gid_t gid) {
  std::vector<char> buffer(16384);
  struct group entry, *found = nullptr;
  if (getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr)
    return found->gr_name;
  return std::to_string(gid);
}

// "\"/var/lock\" belongs to root:lock with mode 0775".
std::string Ownership(const std::string& path, const struct stat& st) {
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
  return QuotedText(path) + " belongs to " + UserName(st.st_uid) + ":" + GroupName(st.st_gid) +
         " with mode " + mode;
}

// A device whose open was refused: who may open it, by its owner, group
// and mode, and what lets the user the BBS runs as open it. Nobody should
// join the group root, so a device of that group (or one its group may
// not use) is to be given a group of its own, as Debian gives its serial
// ports the group dialout.
void AdviseOnDeniedDevice(CheckReport& report, const std::string& device) {
  struct stat st;
  if (stat(device.c_str(), &st) != 0) return;
  constexpr mode_t kGroupRw = S_IRGRP | S_IWGRP, kOtherRw = S_IROTH | S_IWOTH;
  const std::string group = GroupName(st.st_gid);
  std::string text = Ownership(device, st);
  if ((st.st_mode & kOtherRw) == kOtherRw) {
    text +=
        ": every user may open it, so something else refuses it (a file system mounted nodev, "
        "a security module)";
  } else if ((st.st_mode & kGroupRw) == kGroupRw && st.st_gid != 0) {
    text += ": add the user the BBS runs as to the group " + QuotedText(group) + " (adduser USER " +
            group + ") and log that user in again";
  } else {
    text += ": only " +
            std::string((st.st_mode & kGroupRw) == kGroupRw ? "root and its group" : "its owner") +
            " may open it; give it a group for the BBS's user with read and write (as root: "
            "chgrp dialout " +
            device + " && chmod 660 " + device +
            ", which a udev rule keeps across boots), then add the user the BBS runs as to that "
            "group (adduser USER dialout) and log that user in again";
  }
  report.Warning(text);
}

// What the door does with the port's flow control, found as `found`: the
// one of FLOWCONTROL, or without a value it takes (not set, or none of
// the values) a serial device keeps RTS/CTS as it is and has XON/XOFF off
// (raw mode) and a network port is left as the server has it.
std::string FlowPlan(const std::string& found, const VerifierSettings& settings, bool serial) {
  std::string plan = "flow control " + found + "; ";
  ports::FlowControl flow;
  const bool valid = ports::ParseFlowControl(settings.FLOWCONTROL, &flow);
  if (flow != ports::FlowControl::kKeep)
    return plan + "the door sets " + ports::FlowControlName(flow) +
           " while it runs and puts it back at the end";
  // An invalid value has its warning above; it is not named twice.
  if (valid) plan += SettingName(&S::FLOWCONTROL) + " is not set, so ";
  return plan + "the door " +
         (serial ? "keeps RTS/CTS as it is and turns XON/XOFF off" : "leaves it so");
}
// --modem, after the node's checks: only a device that opened, and has a
// modem behind it, is asked.
void AskTheModem(CheckReport& report, DeviceProbe& probe, const VerifierSettings& settings,
                 bool opens, bool pseudo_terminal) {
  report.Heading("Modem:");
  if (!opens) {
    report.Note("not asked: the device does not open (see above)");
    return;
  }
  if (pseudo_terminal) {
    report.Note("not asked: a pseudo-terminal has no modem lines");
    return;
  }
  for (const ModemFinding& finding : probe.AskModem(settings)) {
    switch (finding.weight) {
      case ModemFinding::Weight::kNote:
        report.Note(finding.text);
        break;
      case ModemFinding::Weight::kWarning:
        report.Warning(finding.text);
        break;
      case ModemFinding::Weight::kProblem:
        report.Problem(finding.text);
        break;
    }
  }
}

// Whether this user may make a lock in `directory` as the door makes the
// port's: a file is made there under a name of the check's own and removed
// at once (never under the port's lock name, which a door starting
// meanwhile would take for another program's lock). 0 when it may, else
// the errno of the step that failed.
int TryLockDirectory(const std::string& directory) {
  std::string name = directory + "/ringhold-check.XXXXXX";
  const platform::UniqueFd made(mkostemp(name.data(), O_CLOEXEC));
  if (!made.is_open()) return errno;
  return unlink(name.c_str()) == 0 ? 0 : errno;
}

// The door could not make the port's lock at `path` in `directory`
// (`error`): every run ends before the device is opened. Who may create
// files there, by the directory's owner, group and mode, and what lets the
// user the BBS runs as do so: joining a group that may (not root's), or
// the directory sticky and writable by all, as Debian keeps /run/lock.
std::string LockDirectoryProblem(const std::string& directory, const std::string& path, int error) {
  std::string text = "the door cannot make its lock in " + QuotedText(directory) + " (" +
                     std::strerror(error) + "): every run would abort with NO FOSSIL (" +
                     QuotedText("cannot create " + path + ": " + std::strerror(error)) + ")";
  struct stat st;
  if (stat(directory.c_str(), &st) != 0) return text;
  text += "; " + Ownership(directory, st);
  if (error != EACCES && error != EPERM) return text;
  constexpr mode_t kGroupWx = S_IWGRP | S_IXGRP, kOtherWx = S_IWOTH | S_IXOTH;
  const std::string group = GroupName(st.st_gid);
  if ((st.st_mode & kOtherWx) == kOtherWx)
    return text +
           ": every user may create files there, so something else refuses it (an access "
           "control list, a security module)";
  if ((st.st_mode & kGroupWx) == kGroupWx && st.st_gid != 0)
    return text + ": add the user the BBS runs as to the group " + QuotedText(group) +
           " (adduser USER " + group + ") and log that user in again";
  return text + ": only " +
         std::string((st.st_mode & kGroupWx) == kGroupWx ? "its owner and the group root"
                                                         : "its owner") +
         " may create files there; make it sticky and writable by all, as Debian has it (as "
         "root: chmod 1777 " +
         directory + ", which a line in tmpfiles.d(5) keeps across boots)";
}

DeviceFindings ProbeNetworkPort(const ports::PortOptions& options, const std::string& device) {
  DeviceFindings findings;
  platform::RealClock clock;
  ports::Rfc2217Line line(device, options.lockbaud, options.flow, clock, /*ask_flow=*/true);
  if (!line.Open()) {
    findings.failure = line.FailureReason();
    return findings;
  }
  const ports::FlowControl found = line.found_flow();
  findings.flow = found == ports::FlowControl::kKeep
                      ? "not reported by the server"
                      : ports::FlowControlName(found) + " at the server";
  for (const std::string& notice : line.TakeNotices()) findings.warnings.push_back(notice);
  line.Close();
  for (const std::string& notice : line.TakeNotices()) findings.warnings.push_back(notice);
  return findings;
}

DeviceFindings ProbeSerialDevice(const ports::PortOptions& options, const std::string& device) {
  DeviceFindings findings;
  // A name that is no device of this host has no lock to speak of.
  struct stat st;
  if (stat(device.c_str(), &st) != 0) {
    findings.failure = std::strerror(errno);
    return findings;
  }
  if (!S_ISCHR(st.st_mode)) {
    findings.failure = "not a serial device";
    return findings;
  }
  const ports::UucpLockState lock = ports::InspectUucpLock(options.lock_directory, device);
  const std::string described = ports::DescribeUucpLock(lock);
  std::string lock_note;
  // The door makes the lock where there is none or a stale one it removes.
  using Holder = ports::UucpLockState::Holder;
  const bool door_makes_lock =
      !lock.path.empty() &&
      (lock.holder == Holder::kNone || (lock.holder == Holder::kStale && lock.removable));
  const int lock_error = door_makes_lock ? TryLockDirectory(options.lock_directory) : 0;
  // As the door: no directory, no lock (no other program can hold one).
  const bool no_directory = lock_error == ENOENT || lock_error == ENOTDIR;
  if (lock_error != 0 && !no_directory)
    findings.problems.push_back(
        LockDirectoryProblem(options.lock_directory, lock.path, lock_error));
  switch (lock.holder) {
    case Holder::kNone:
      if (no_directory)
        lock_note =
            "no lock directory (" + options.lock_directory + "): the door runs without a lock";
      else if (door_makes_lock && lock_error == 0)
        lock_note = "no lock file (" + lock.path + "); the door makes one while it runs";
      break;
    case Holder::kLive:
      findings.failure = "in use: " + described;
      return findings;
    case Holder::kAncestor:
      lock_note = described + ": a door started from there uses the port";
      break;
    case Holder::kStale:
      if (!lock.removable) {
        findings.failure = described + ", and cannot be removed by this user";
        return findings;
      }
      lock_note = described + "; the door removes it";
      break;
  }
  // Non-blocking, so no wait for carrier; no termios change and no DTR
  // call, so the line stays as it is.
  const ports::OpenedDevice opened = ports::OpenDeviceNoWait(device);
  if (opened.result == ports::OpenedDevice::Result::kCannotOpen) {
    findings.failure = ports::DeviceOpenFailure(device, opened.error);
    return findings;
  }
  if (opened.result == ports::OpenedDevice::Result::kNotTerminal) {
    findings.failure = "not a serial device";
    return findings;
  }
  if (!lock_note.empty()) findings.notes.push_back(lock_note);
  findings.flow = ports::FlowControlName(ports::FlowControlOf(opened.found));
  return findings;
}
}  // namespace

std::string DoorDeviceName(const VerifierSettings& settings) {
  return ports::PortDeviceName(settings.DEVICE, settings.PORT);
}

DeviceFindings RealDeviceProbe::Probe(const ports::PortOptions& options) {
  const std::string device = ports::PortDeviceName(options.device, options.port_number);
  const ports::PortKind kind = ports::KindOfPort(device);
  if (kind == ports::PortKind::kRfc2217) return ProbeNetworkPort(options, device);
  if (kind == ports::PortKind::kUnknown) {
    DeviceFindings findings;
    platform::RealClock clock;
    const std::unique_ptr<platform::PortLine> line = ports::MakePortLine(options, clock);
    if (!line->Open()) findings.failure = line->FailureReason();
    return findings;
  }
  return ProbeSerialDevice(options, device);
}

bool RealDeviceProbe::IsPseudoTerminal(const std::string& device) {
  struct stat st;
  if (ports::IsNetworkName(device) || stat(device.c_str(), &st) != 0 || !S_ISCHR(st.st_mode))
    return false;
  return ports::IsPseudoTerminalNumber(st.st_rdev);
}

std::vector<ModemFinding> RealDeviceProbe::AskModem(const VerifierSettings& settings) {
  return door::AskModem(settings);
}

void CheckDevice(CheckReport& report, DeviceProbe& probe, const VerifierSettings& settings,
                 bool ask_modem) {
  report.Heading("Device:");
  const std::string device = DoorDeviceName(settings);
  const bool network = ports::IsNetworkName(device);
  // Said whole here: the device's line below is there only when it opens.
  ports::FlowControl flow;
  if (!ports::ParseFlowControl(settings.FLOWCONTROL, &flow))
    report.Warning(SettingName(&S::FLOWCONTROL) + " " + QuotedText(settings.FLOWCONTROL) +
                   " is none of RTSCTS, XONXOFF and NONE, so the door does as without it: " +
                   (network ? "it leaves the flow control as the server has it"
                            : "it keeps the port's RTS/CTS as it is and turns XON/XOFF off"));
  DeviceFindings found = probe.Probe(PortOptionsFor(settings));
  // The line's reasons name the device themselves.
  auto unnamed = [&device](std::string text) {
    if (text.rfind(device + ": ", 0) == 0) text.erase(0, device.size() + 2);
    return text;
  };
  if (found.failure.empty()) {
    report.Note(QuotedText(device) + ": opens");
  } else {
    report.Problem(QuotedText(device) + " does not open (" + unnamed(found.failure) +
                   "): the door would abort with NO FOSSIL");
  }
  for (const std::string& note : found.notes) report.Note(QuotedText(device) + ": " + note);
  for (const std::string& problem : found.problems)
    report.Problem(QuotedText(device) + ": " + problem);
  if (!found.flow.empty())
    report.Note(QuotedText(device) + ": " + FlowPlan(found.flow, settings, !network));
  for (const std::string& warning : found.warnings)
    report.Warning(QuotedText(device) + ": " + unnamed(warning));
  CheckDeviceName(report, device);
  if (!network && unnamed(found.failure) == std::strerror(EACCES))
    AdviseOnDeniedDevice(report, device);
  const bool pseudo_terminal = probe.IsPseudoTerminal(device);
  if (pseudo_terminal) {
    report.Problem(QuotedText(device) +
                   " is a pseudo-terminal: it has no modem lines, so the door can neither hang "
                   "up nor see a caller's carrier on it, and cannot verify anyone (every "
                   "callback ends as NO HANGUP)");
  } else {
    report.Note(
        "the modem must report the carrier on DCD and hang up when DTR drops from the start of "
        "the call, with no +++ escape: store S2=128 &C1 &D2 in its profile with &W "
        "(see rv.cfg(5))");
  }

  if (ask_modem) AskTheModem(report, probe, settings, found.failure.empty(), pseudo_terminal);
}

}  // namespace door
