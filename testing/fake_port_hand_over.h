// Test double of the bridge's port hand-over: every step is recorded in the
// test's Calls; each step fails with the reason set in its *_error member,
// and the holder found, its life and how it resumes are set by the test.
#ifndef TESTING_FAKE_PORT_HAND_OVER_H_
#define TESTING_FAKE_PORT_HAND_OVER_H_

#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "bridge/port_hand_over.h"
#include "testing/call_log.h"

namespace fakes {

// Plays a port hand-over from values the test sets, without locking a port, searching for
// processes or signalling one. LockPort, Stop and SavePort hand out small objects that write into
// the same Calls list as the fake, so one list shows the order of the whole exchange, from lock to
// unlock. Stopped and Saved read the fake's public members when they are called, not when they are
// made, so a test can change the outcome in between. The fake must therefore outlive both, and the
// Calls list must outlive them all.
class FakeHandOver : public bridge::PortHandOver {
 public:
  explicit FakeHandOver(Calls& calls) : calls_(calls) {}

  std::unique_ptr<bridge::PortLock> LockPort(const std::string& device, std::string* why) override {
    // Recorded before the error is looked at, so a refused lock still leaves its "lock" entry, but
    // no "unlock" follows because no Locked was made.
    calls_.push_back("lock " + device);
    if (!lock_error.empty()) {
      *why = lock_error;
      return nullptr;
    }
    return std::make_unique<Locked>(calls_);
  }
  bridge::HolderSearch FindHolders(const std::string& device) override {
    calls_.push_back("find " + device);
    bridge::HolderSearch search;
    // A search error travels inside the result, next to whatever holders are set, instead of as a
    // null return.
    search.error = find_error;
    search.holders = holders;
    search.not_looked_into = not_looked_into;
    search.device_owner = device_owner;
    search.pseudo_terminal = pseudo_terminal;
    return search;
  }
  std::unique_ptr<bridge::StoppedHolder> Stop(const bridge::Holder& holder,
                                              std::string* why) override {
    calls_.push_back("stop " + std::to_string(holder.pid));
    if (!stop_error.empty()) {
      *why = stop_error;
      return nullptr;
    }
    return std::make_unique<Stopped>(calls_, holder.pid, *this);
  }
  std::unique_ptr<bridge::SavedPort> SavePort(const std::string& device,
                                              std::string* why) override {
    calls_.push_back("save " + device);
    if (!save_error.empty()) {
      *why = save_error;
      return nullptr;
    }
    return std::make_unique<Saved>(calls_, *this);
  }

  std::vector<bridge::Holder> holders;
  int not_looked_into = 0;
  uid_t device_owner = getuid();
  bool pseudo_terminal = false;
  std::string lock_error, find_error, stop_error, save_error;
  std::string restore_changes;
  bool holder_alive = true;
  bridge::Resumed resumed = bridge::Resumed::kSent;  // what Resume does while the holder lives
  // Whether this file was there when the holder was resumed.
  std::string watched_file;
  bool watched_file_at_resume = false;

 private:
  class Locked : public bridge::PortLock {
   public:
    explicit Locked(Calls& calls) : calls_(calls) {}
    // The entry appears when the caller lets go of the lock object, so its place in the list shows
    // what was done under the lock.
    ~Locked() override { calls_.push_back("unlock"); }

   private:
    Calls& calls_;
  };
  class Stopped : public bridge::StoppedHolder {
   public:
    Stopped(Calls& calls, pid_t pid, FakeHandOver& owner)
        : calls_(calls), pid_(pid), owner_(owner) {}
    // Leaves no entry, so the recorded order is the same however often this is asked.
    bool Alive() override { return owner_.holder_alive; }
    bridge::Resumed Resume(std::string* why) override {
      calls_.push_back("resume " + std::to_string(pid_));
      if (!owner_.watched_file.empty())
        owner_.watched_file_at_resume = access(owner_.watched_file.c_str(), F_OK) == 0;
      if (owner_.resumed == bridge::Resumed::kFailed) *why = "EPERM";
      // A dead holder wins over the set result: with holder_alive false, even kSent comes back as
      // kEnded.
      return owner_.holder_alive ? owner_.resumed : bridge::Resumed::kEnded;
    }

   private:
    Calls& calls_;
    pid_t pid_;
    FakeHandOver& owner_;
  };
  class Saved : public bridge::SavedPort {
   public:
    Saved(Calls& calls, FakeHandOver& owner) : calls_(calls), owner_(owner) {}
    std::string Restore() override {
      calls_.push_back("restore");
      return owner_.restore_changes;
    }

   private:
    Calls& calls_;
    FakeHandOver& owner_;
  };
  Calls& calls_;
};

}  // namespace fakes

#endif  // TESTING_FAKE_PORT_HAND_OVER_H_
