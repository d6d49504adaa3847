/*
 * Gives a borrowed port back in a fixed order: settings, lock, holder. The Keep calls only store
 * what the caller has taken; Restore and End use it up, and each empties its pointers so that a
 * repeated call finds nothing to do.
 */
#include "bridge/port_lease.h"

#include <utility>

namespace bridge {

// This can still call tell_, so whatever the callback refers to must outlive the lease.
PortLease::~PortLease() {
  End();
}

void PortLease::KeepLock(std::unique_ptr<PortLock> lock) {
  lock_ = std::move(lock);
}

void PortLease::KeepStopped(std::unique_ptr<StoppedHolder> stopped, std::string holder_text,
                            pid_t pid) {
  stopped_ = std::move(stopped);
  holder_text_ = std::move(holder_text);
  holder_pid_ = pid;
}

void PortLease::KeepSettings(std::unique_ptr<SavedPort> saved) {
  saved_ = std::move(saved);
}

void PortLease::Restore() {
  if (!saved_) return;
  if (stopped_ && !stopped_->Alive()) {
    tell_(holder_text_ + " has ended; the port stays as ringhold left it");
    // End reads this, so that a holder's death is not told a second time when Resume gives kEnded.
    end_told_ = true;
  } else {
    const std::string changes = saved_->Restore();
    if (!changes.empty()) tell_("put back what ringhold left changed on the port: " + changes);
  }
  saved_.reset();
}

void PortLease::End() {
  // The port's settings are back (or were never touched): let the lock go
  // before the holder, which takes none, runs again.
  saved_.reset();
  lock_.reset();
  if (!stopped_) return;
  // Moving the holder out empties stopped_, so a second End returns at the check above.
  const std::unique_ptr<StoppedHolder> stopped = std::move(stopped_);
  std::string why;
  switch (stopped->Resume(&why)) {
    case Resumed::kSent:
      tell_("resumed " + holder_text_);
      break;
    case Resumed::kLeftStopped:
      tell_(holder_text_ + " was stopped already when it was found; it stays stopped");
      break;
    case Resumed::kEnded:
      if (!end_told_) tell_(holder_text_ + " ended while it was stopped");
      break;
    case Resumed::kFailed:
      tell_(holder_text_ + " could not be resumed: " + why + "; resume it with kill -CONT " +
            std::to_string(holder_pid_));
      break;
  }
}

}  // namespace bridge
