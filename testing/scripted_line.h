// Test double of a serial line that plays the modem and the caller behind
// it. It sits behind a LineDriver like a real line and shares the tests'
// VirtualClock: every status request and every peek moves the clock on by
// the poll step, as a real line's short wait for news would, so time limits
// run out in virtual time.
//
// The caller's keys: TypeKeys() queues keystrokes that arrive one at a time,
// each one only when the verifier looks (a peek) and the input buffer is
// empty, so every key is taken before the next one comes, as a caller types
// in answer to a prompt.
// Arrive() puts bytes into the input buffer at once, all together, as line
// noise or a modem's result text would.
//
// Scripting by events: OnSent() fires when the bytes taken for sending
// contain a text (counted from when the event was added), AtTime() when the
// clock reaches a time, OnDtrLow() when DTR goes down, OnPoll() on the n-th
// status or peek request. Each event fires once; an action may add new
// events.
//
// By default the line opens, shows carrier, takes every byte, empties its
// output by the second status request after a byte was taken, and drops the
// carrier when DTR goes low (the modem hangs up).
#ifndef TESTING_SCRIPTED_LINE_H_
#define TESTING_SCRIPTED_LINE_H_

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/port_line.h"
#include "testing/virtual_clock.h"

namespace fakes {

class ScriptedLine : public platform::PortLine {
 public:
  using Action = std::function<void(ScriptedLine&)>;

  explicit ScriptedLine(VirtualClock* clock);

  // --- The script ---
  void SetOpens(bool opens, std::string reason = "scripted line refuses to open");
  void SetCarrier(bool on) { carrier_ = on; }
  // The device name the line gives (default "/dev/ttyS0").
  void SetName(std::string name) { name_ = std::move(name); }
  // Whether lowering DTR drops the carrier (default yes).
  void SetHangUpOnDtrLow(bool on) { hang_up_on_dtr_low_ = on; }
  // Keystrokes of the caller, one at a time (see above).
  void TypeKeys(const std::string& keys);
  // Bytes that land in the input buffer at once.
  void Arrive(const std::string& bytes);
  // Seconds the clock moves on per status request or peek (default 0.01).
  void SetPollStep(double seconds) { poll_step_ = seconds; }
  // The driver refuses the next `count` bytes offered (-1: refuses for ever).
  void RefuseBytes(int count) { refuse_ = count; }
  // The output never empties (true) or empties again as by default (false).
  void SetOutputStuck(bool stuck) { output_stuck_ = stuck; }
  // The line dies for `reason` (what GoneReason gives until it is opened
  // again): it has no carrier and takes every byte offered, as a dead line
  // does; sent() still records them, so that a test sees what was offered
  // to the dead line.
  void Die(std::string reason);

  void OnSent(const std::string& text, Action action);
  void AtTime(double elapsed_seconds, Action action);  // VirtualClock::Elapsed()
  void OnDtrLow(Action action);
  void OnPoll(uint64_t poll_number, Action action);  // 1 = the first poll

  // --- What happened ---
  // Every byte the line took for sending, in order.
  const std::string& sent() const { return sent_; }
  // Sent bytes since the last call of TakeSent(), which empties that store.
  std::string TakeSent();
  struct DtrChange {
    bool raised;
    double at;  // VirtualClock::Elapsed()
  };
  const std::vector<DtrChange>& dtr_changes() const { return dtr_changes_; }
  const std::vector<uint8_t>& line_controls() const { return line_controls_; }
  int opens() const { return opens_; }
  int closes() const { return closes_; }
  int purges() const { return purges_; }
  uint64_t polls() const { return polls_; }
  bool is_open() const { return open_; }
  bool carrier() const { return carrier_; }
  // Keystrokes still queued, and bytes still waiting in the input buffer.
  size_t keys_left() const { return keys_.size(); }
  const std::deque<uint8_t>& input() const { return input_; }
  double Now() const { return clock_->Elapsed(); }

  // --- PortLine ---
  std::string Name() const override { return name_; }
  bool Open() override;
  std::string FailureReason() const override { return reason_; }
  void Close() override;
  void SetLineControl(uint8_t line_control) override;
  platform::LineStatus Status() override;
  void SetDtr(bool raised) override;
  void PurgeInput() override;
  bool TransmitNoWait(uint8_t byte) override;
  int Peek() override;
  // A peek that takes the byte.
  int Receive() override;
  std::string GoneReason() const override { return open_ ? gone_reason_ : std::string(); }

 private:
  struct Event {
    enum Kind { kSent, kTime, kDtrLow, kPoll } kind;
    std::string text;
    size_t from = 0;  // kSent: position in sent_ where the search starts
    double time = 0;
    uint64_t poll = 0;
    Action action;
  };
  void Poll();
  void Fire(Event::Kind kind);

  VirtualClock* clock_;
  std::string name_ = "/dev/ttyS0";
  bool opens_ok_ = true;
  std::string reason_;
  bool open_ = false;
  bool carrier_ = true;
  bool hang_up_on_dtr_low_ = true;
  double poll_step_ = 0.01;
  int refuse_ = 0;
  bool output_stuck_ = false;
  std::string gone_reason_;
  size_t pending_ = 0;  // bytes taken and not yet sent out
  std::deque<uint8_t> keys_;
  std::deque<uint8_t> input_;
  std::vector<Event> events_;
  std::string sent_, unread_sent_;
  std::vector<DtrChange> dtr_changes_;
  std::vector<uint8_t> line_controls_;
  int opens_ = 0, closes_ = 0, purges_ = 0;
  uint64_t polls_ = 0;
};

}  // namespace fakes

#endif  // TESTING_SCRIPTED_LINE_H_
