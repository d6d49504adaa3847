/*
 * Plays the modem and the caller from inside the calls made on the line, so scripted actions run
 * only while such a call is in progress. Status() and Peek() go through Poll(), which counts the
 * request, moves the clock and fires due events before the answer is built, so an action's change
 * shows in that same answer. Open(), SetDtr() and TransmitNoWait() fire due time events too, but
 * leave the clock alone.
 */
#include "testing/scripted_line.h"

#include <utility>

namespace fakes {

ScriptedLine::ScriptedLine(VirtualClock* clock) : clock_(clock) {}

void ScriptedLine::SetOpens(bool opens, std::string reason) {
  opens_ok_ = opens;
  reason_ = opens ? std::string() : std::move(reason);
}

void ScriptedLine::TypeKeys(const std::string& keys) {
  for (char c : keys) keys_.push_back(static_cast<uint8_t>(c));
}

void ScriptedLine::Arrive(const std::string& bytes) {
  for (char c : bytes) input_.push_back(static_cast<uint8_t>(c));
}

void ScriptedLine::OnSent(const std::string& text, Action action) {
  // The search starts at the present end of sent_, so a text partly sent before this call does not
  // match.
  Event event{Event::kSent, text, sent_.size(), 0, 0, std::move(action)};
  events_.push_back(std::move(event));
}

void ScriptedLine::AtTime(double elapsed_seconds, Action action) {
  events_.push_back({Event::kTime, {}, 0, elapsed_seconds, 0, std::move(action)});
}

void ScriptedLine::OnDtrLow(Action action) {
  events_.push_back({Event::kDtrLow, {}, 0, 0, 0, std::move(action)});
}

void ScriptedLine::OnPoll(uint64_t poll_number, Action action) {
  events_.push_back({Event::kPoll, {}, 0, 0, poll_number, std::move(action)});
}

void ScriptedLine::Die(std::string reason) {
  gone_reason_ = std::move(reason);
  carrier_ = false;
  // Pending refusals end here, since a dead line takes every byte. Open() clears the reason but
  // not the lost carrier, which needs SetCarrier(true).
  refuse_ = 0;
}

std::string ScriptedLine::TakeSent() {
  return std::exchange(unread_sent_, std::string());
}

// Fires every event of `kind` that is due, one at a time, so that an action
// may add or fire further events.
void ScriptedLine::Fire(Event::Kind kind) {
  for (size_t i = 0; i < events_.size();) {
    Event& event = events_[i];
    bool due = false;
    if (event.kind == kind) {
      switch (kind) {
        case Event::kSent:
          due = sent_.find(event.text, event.from) != std::string::npos;
          break;
        case Event::kTime:
          due = clock_->Elapsed() >= event.time;
          break;
        case Event::kDtrLow:
          due = true;
          break;
        case Event::kPoll:
          due = polls_ >= event.poll;
          break;
      }
    }
    if (!due) {
      ++i;
      continue;
    }
    // The action is moved out and its event erased before it runs: an action that adds events may
    // reallocate events_, and one that calls the line again must not fire the same event twice.
    Action action = std::move(event.action);
    events_.erase(events_.begin() + static_cast<std::ptrdiff_t>(i));
    action(*this);
    // The action may have changed the list, so the scan starts over; an event it added that is
    // already due fires in this same call.
    i = 0;
  }
}

void ScriptedLine::Poll() {
  ++polls_;
  clock_->Advance(poll_step_);
  Fire(Event::kPoll);
  Fire(Event::kTime);
}

bool ScriptedLine::Open() {
  ++opens_;
  Fire(Event::kTime);
  open_ = opens_ok_;
  if (open_) gone_reason_.clear();  // a new line
  return open_;
}

void ScriptedLine::Close() {
  ++closes_;
  open_ = false;
}

void ScriptedLine::SetLineControl(uint8_t line_control) {
  Fire(Event::kTime);
  line_controls_.push_back(line_control);
}

platform::LineStatus ScriptedLine::Status() {
  Poll();
  platform::LineStatus status;
  status.carrier = carrier_ && gone_reason_.empty();
  // With one byte taken, pending_ is 1 and this answer says not empty; the reset below makes the
  // next one say empty.
  status.output_empty = pending_ == 0;
  status.input_ready = !input_.empty();
  // What was pending at this request has gone out by the next one.
  if (!output_stuck_) pending_ = 0;
  return status;
}

void ScriptedLine::SetDtr(bool raised) {
  Fire(Event::kTime);
  dtr_changes_.push_back({raised, clock_->Elapsed()});
  if (!raised) {
    // The carrier drops before the actions run, so an action can still raise it again.
    if (hang_up_on_dtr_low_) carrier_ = false;
    Fire(Event::kDtrLow);
  }
}

void ScriptedLine::PurgeInput() {
  Fire(Event::kTime);
  ++purges_;
  // Keys still queued in keys_ survive a purge; only bytes that have reached the input buffer are
  // lost.
  input_.clear();
}

bool ScriptedLine::TransmitNoWait(uint8_t byte) {
  Fire(Event::kTime);
  if (refuse_ != 0 && gone_reason_.empty()) {
    // A count of 2 refuses two bytes and takes the third; a negative count is never lowered, so it
    // refuses without end.
    if (refuse_ > 0) --refuse_;
    return false;
  }
  sent_.push_back(static_cast<char>(byte));
  unread_sent_.push_back(static_cast<char>(byte));
  ++pending_;
  Fire(Event::kSent);
  return true;
}

int ScriptedLine::Peek() {
  Poll();
  // The caller types the next key once the last one has been taken.
  if (input_.empty() && !keys_.empty()) {
    input_.push_back(keys_.front());
    keys_.pop_front();
  }
  return input_.empty() ? -1 : input_.front();
}

int ScriptedLine::Receive() {
  // Taking a byte counts as a poll and moves the clock on, just as a peek does.
  const int byte = Peek();
  if (byte >= 0) input_.pop_front();
  return byte;
}

}  // namespace fakes
