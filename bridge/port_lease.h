// A node's port while the door has it: the port's UUCP lock, the holder
// stopped for the door (when a process held the port) and the port's
// settings as the holder left them. The settings are put back by an
// explicit Restore, whose outcome is told; when the lease ends, on whatever
// path, the lock is let go and then the holder runs on.
#ifndef BRIDGE_PORT_LEASE_H_
#define BRIDGE_PORT_LEASE_H_

#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>

#include "bridge/port_hand_over.h"

namespace bridge {

class PortLease {
 public:
  // Where the lease tells what it did: one journal line of the request's.
  using Tell = std::function<void(const std::string& text)>;

  explicit PortLease(Tell tell) : tell_(std::move(tell)) {}
  // End().
  ~PortLease();
  PortLease(const PortLease&) = delete;
  PortLease& operator=(const PortLease&) = delete;

  // The port's lock, held until the lease ends.
  void KeepLock(std::unique_ptr<PortLock> lock);
  // The process that held the port, stopped: `holder_text` names it in
  // the journal ("dosbox (pid 1234)"), `pid` is its id.
  void KeepStopped(std::unique_ptr<StoppedHolder> stopped, std::string holder_text, pid_t pid);
  // The port's settings, for Restore.
  void KeepSettings(std::unique_ptr<SavedPort> saved);

  // Puts the settings kept back and tells what had changed, or, when the
  // holder has ended since it was stopped, leaves the port as the door left
  // it and tells that. The settings are let go after it; without settings
  // kept it does nothing.
  void Restore();
  // Lets the settings (unless Restore took them) and then the lock go, and
  // resumes the holder, telling how that went. Only the first call acts.
  void End();

 private:
  Tell tell_;
  std::unique_ptr<PortLock> lock_;
  std::unique_ptr<StoppedHolder> stopped_;
  std::string holder_text_;
  pid_t holder_pid_ = 0;
  bool end_told_ = false;  // Restore told that the holder has ended
  std::unique_ptr<SavedPort> saved_;
};

}  // namespace bridge

#endif  // BRIDGE_PORT_LEASE_H_
