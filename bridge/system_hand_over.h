// The port hand-over on this host: /proc shows who holds a device, a pidfd
// stops and resumes exactly that process, and termios keeps the settings.
#ifndef BRIDGE_SYSTEM_HAND_OVER_H_
#define BRIDGE_SYSTEM_HAND_OVER_H_

#include <sys/types.h>

#include <memory>
#include <string>
#include <utility>

#include "bridge/port_hand_over.h"
#include "ports/uucp_lock.h"

namespace bridge {

// Longest wait for a process to be stopped after SIGSTOP.
inline constexpr int kStopWaitMs = 2000;

// Searches /proc for the processes, other than `self`, with a descriptor
// open on the character device `device` (any path to it: the device number
// is compared) in any of their threads, with each one's real user id and
// tracer; and tells the device's owner and whether it is a pseudo-terminal.
HolderSearch FindDeviceHolders(const std::string& device, pid_t self);

class SystemHandOver : public PortHandOver {
 public:
  explicit SystemHandOver(std::string lock_directory = ports::kUucpLockDirectory)
      : lock_directory_(std::move(lock_directory)) {}

  // The lock file in the lock directory, as ringhold takes it itself.
  std::unique_ptr<PortLock> LockPort(const std::string& device, std::string* why) override;
  HolderSearch FindHolders(const std::string& device) override;
  // Refuses init and this program's own ancestors. The process is pinned by
  // a pidfd first, checked to hold the device still, and only then sent
  // SIGSTOP, so a reused process id is never stopped (a kernel without
  // pidfds gets the id, checked before each signal). Its user and tracer
  // are looked at again then: one traced since it was found is not
  // stopped. A process that was stopped already (by the sysop) is left
  // stopped at Resume.
  std::unique_ptr<StoppedHolder> Stop(const Holder& holder, std::string* why) override;
  // Opens the device without waiting for carrier and keeps it open until
  // Restore, which puts back the terminal settings (rate, format, modes,
  // hang-up on close) and the DTR and RTS lines.
  std::unique_ptr<SavedPort> SavePort(const std::string& device, std::string* why) override;

 private:
  std::string lock_directory_;
};

}  // namespace bridge

#endif  // BRIDGE_SYSTEM_HAND_OVER_H_
