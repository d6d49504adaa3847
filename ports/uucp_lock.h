// The UUCP lock file of a serial device, the one mgetty, minicom, ser2net
// and the lockdev library keep: LCK..NAME in /var/lock, NAME the last part
// of the device path as written (LCK..ttyUSB0 for /dev/ttyUSB0), holding
// the owner's process id as ten ASCII characters and a newline, created
// exclusively and removed by its owner when it lets the port go.
//
// A lock whose process is gone is stale and is removed. A lock held by one
// of this process's ancestors (the BBS that started the door, the shell of
// its door script) is the host's own: the port may be used, and the lock is
// left alone. A lock held by any other live process means the port is in
// use.
#ifndef PORTS_UUCP_LOCK_H_
#define PORTS_UUCP_LOCK_H_

#include <sys/types.h>

#include <string>
#include <string_view>
#include <utility>

namespace ports {

constexpr char kUucpLockDirectory[] = "/var/lock";

// The lock file's path for `device`, or empty when the device path has no
// last part to name it by.
std::string UucpLockPath(const std::string& directory, const std::string& device);

// The process id a lock file's text names, or 0 when none can be found:
// the leading decimal number after blanks, whatever follows it ("%10d\n",
// an older minicom's "%10d minicom root"), or, in a file of exactly four
// bytes that are not all digits, blanks and line ends, a binary pid in
// this machine's byte order (the old convention).
pid_t UucpLockPid(std::string_view text);

// The text this system's locks hold: the pid in ten columns and a line end.
std::string UucpLockText(pid_t pid);

// What a lock file says about a device, without changing anything.
struct UucpLockState {
  enum class Holder {
    kNone,      // no lock file
    kAncestor,  // a process this one descends from
    kLive,      // another live process
    kStale,     // a process that is gone, or no process id at all
  };
  Holder holder = Holder::kNone;
  std::string path;
  pid_t pid = 0;           // 0 when the file holds no process id
  std::string name;        // the holder's command name, when it runs
  bool removable = false;  // a stale lock this process may remove
};
UucpLockState InspectUucpLock(const std::string& directory, const std::string& device);

// "/var/lock/LCK..ttyUSB0 is held by process 812 (ser2net)" and the like;
// the holder's name with every byte below 20h and from 7Fh up written \xHH
// (platform::TerminalSafeText).
std::string DescribeUucpLock(const UucpLockState& state);

class UucpLock {
 public:
  explicit UucpLock(std::string directory = kUucpLockDirectory)
      : directory_(std::move(directory)) {}
  ~UucpLock() { Release(); }
  UucpLock(const UucpLock&) = delete;
  UucpLock& operator=(const UucpLock&) = delete;

  // Takes the lock for `device`, removing a stale one first. True when the
  // port may be used: the lock is this process's now, or an ancestor holds
  // it. False with `why` set when another live process holds it, a stale
  // lock cannot be removed, or the lock cannot be made. Of any number of
  // processes that take one lock at once this way, over a stale lock or
  // none, exactly one gets it.
  bool Acquire(const std::string& device, std::string* why);
  // Removes the lock if this object made it and it still holds this
  // process's id.
  void Release();
  bool held() const { return !held_path_.empty(); }

 private:
  enum class Step { kMade, kExists, kNoDirectory, kFailed };
  Step Make(const std::string& path, std::string* why);
  enum class Verdict { kAgain, kAncestor, kRefused };
  Verdict Judge(const std::string& path, std::string* why);

  std::string directory_;
  std::string held_path_;
  dev_t held_device_ = 0;
  ino_t held_inode_ = 0;
};

}  // namespace ports

#endif  // PORTS_UUCP_LOCK_H_
