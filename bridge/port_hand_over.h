// How the bridge hands a node's serial port from the process that holds it
// (the emulator) to the door and back: find the holder, stop it so that it
// reads nothing, keep the port's settings as it left them, and afterwards
// put the settings back and let the holder run on.
//
// SystemHandOver (system_hand_over.h) works on the real system; tests use a
// double that records what was asked.
#ifndef BRIDGE_PORT_HAND_OVER_H_
#define BRIDGE_PORT_HAND_OVER_H_

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

namespace bridge {

struct Holder {
  pid_t pid = 0;
  std::string name;  // the process's command name, for the journal
  dev_t device = 0;  // the number of the device it holds
  uid_t uid = 0;     // its real user id
  pid_t tracer = 0;  // the process tracing it (strace, a debugger), 0 when none
};

struct HolderSearch {
  std::vector<Holder> holders;
  // Processes whose open files could not be looked at (another user's):
  // any of them may hold the device too.
  int not_looked_into = 0;
  // The device's owner, and whether it is a pseudo-terminal: one of
  // another user is that user's (a session, a program), and what holds it
  // cannot be seen.
  uid_t device_owner = 0;
  bool pseudo_terminal = false;
  // Not empty when the device itself cannot be looked at.
  std::string error;
};

// What StoppedHolder::Resume did.
enum class Resumed {
  kSent,         // SIGCONT was sent: it runs on
  kLeftStopped,  // it was stopped already when found (by the sysop): it stays so
  kEnded,        // it ended while stopped: there is nothing to resume
  kFailed,       // SIGCONT could not be sent; `why` says why
};

// A holder stopped by PortHandOver::Stop.
class StoppedHolder {
 public:
  virtual ~StoppedHolder() = default;
  // False when the process has ended since it was stopped.
  virtual bool Alive() = 0;
  // Lets the process run on.
  virtual Resumed Resume(std::string* why) = 0;
};

// The port's UUCP lock, held for the door; it is let go when this ends.
class PortLock {
 public:
  virtual ~PortLock() = default;
};

// A port's settings as they were when SavePort took them.
class SavedPort {
 public:
  virtual ~SavedPort() = default;
  // Puts the settings back. The result names what had changed, empty when
  // nothing had.
  virtual std::string Restore() = 0;
};

class PortHandOver {
 public:
  virtual ~PortHandOver() = default;
  // Takes the UUCP lock of `device` for the whole hand-over, from before
  // the holder is stopped until after its settings are back, so no other
  // program takes the port in between. The door, started by this process,
  // finds the lock its ancestor's and uses the port. Null, with `why`, when
  // another live program holds the lock or it cannot be made.
  virtual std::unique_ptr<PortLock> LockPort(const std::string& device, std::string* why) = 0;
  // The processes, other than this one, that hold `device` open.
  virtual HolderSearch FindHolders(const std::string& device) = 0;
  // Stops `holder` and waits until it is stopped. Null, with `why`, when
  // it is not stopped (then it runs as before).
  virtual std::unique_ptr<StoppedHolder> Stop(const Holder& holder, std::string* why) = 0;
  // Takes the settings of `device`. Null, with `why`, when they cannot be
  // read.
  virtual std::unique_ptr<SavedPort> SavePort(const std::string& device, std::string* why) = 0;
};

}  // namespace bridge

#endif  // BRIDGE_PORT_HAND_OVER_H_
