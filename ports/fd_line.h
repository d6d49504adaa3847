// What every port line over a file descriptor does alike: the driver's own
// input and output buffers in front of the descriptor, transmit without
// waiting, the waiting of polls that find nothing new, and the rule of a
// line that has gone dead. A serial device and a network port each add only
// what differs: how the descriptor is opened and released, how bytes are
// framed on it, where the carrier comes from, and how the port's settings
// are made.
//
// Waiting: a poll that finds nothing new since the call before waits on the
// descriptor until news arrives or the next tick boundary, when the
// verifier's loop would next see the time move on; while output drains it
// looks again sooner. A call never waits right after a call that waited, so
// a loop that makes two polls a round (a status and a peek) waits once a
// round, and every loop still sees the time within one tick.
//
// Reading: one round takes at most kReadRound bytes from the descriptor and
// leaves the rest for the next poll, so a peer that sends without pause
// cannot keep a poll from returning to the caller's time limits.
//
// A dead line (the device hung up, the server closed the connection) takes
// every byte and sends it nowhere, reports its output empty and no carrier,
// still hands out what had arrived, says why it died (GoneReason), and
// sleeps to the tick where it would wait (its protocol's timers stopped
// with it). A socket's server that does not read is taken for gone too,
// with that reason (a notice once the line is open, the failure of an
// open): when the output queued for it would pass kMostQueued (a
// protocol's answers pile up there beside the data's room), or when none
// of its output has moved for platform::kOutputStallSeconds.
#ifndef PORTS_FD_LINE_H_
#define PORTS_FD_LINE_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/port_line.h"
#include "platform/tick_schedule.h"
#include "platform/unique_fd.h"

namespace ports {

class FdLine : public platform::PortLine {
 public:
  ~FdLine() override = default;
  FdLine(const FdLine&) = delete;
  FdLine& operator=(const FdLine&) = delete;

  // What one round of reading takes from the descriptor at most.
  static constexpr size_t kReadRound = 4096;
  // The most output a line queues for the descriptor.
  static constexpr size_t kMostQueued = 64 * 1024;
  // Why a socket's line has gone when its server takes none of its output.
  static constexpr char kUnreadReason[] = "the server does not read its connection";

  std::string Name() const final { return name_; }
  bool Open() final;
  std::string FailureReason() const final { return failure_; }
  void Close() final;
  void SetLineControl(uint8_t line_control) final;
  platform::LineStatus Status() final;
  void SetDtr(bool raised) final;
  void PurgeInput() final;
  bool TransmitNoWait(uint8_t byte) final;
  int Peek() final;
  int Receive() final;
  std::vector<std::string> TakeNotices() final;
  std::string GoneReason() const final;

 protected:
  enum class Kind { kDevice, kSocket };
  // `name` starts every failure and notice; `room` is the size of each of
  // the two buffers.
  FdLine(std::string name, Kind kind, platform::TickSchedule& ticks, size_t room);

  // What differs. OpenLine opens the descriptor (Adopt) and makes the port
  // ready, or returns Fail(reason). CloseLine releases the port; the
  // descriptor is closed after it.
  virtual bool OpenLine() = 0;
  virtual void CloseLine() = 0;
  virtual void ApplyLineControl(uint8_t line_control) = 0;
  virtual void ApplyDtr(bool raised) = 0;
  // After the buffered input has been dropped.
  virtual void PurgeDevice() = 0;
  // Bytes read from the descriptor; received data goes to input_ (Keep).
  virtual void Absorb(std::string_view bytes) = 0;
  // One data byte into output_, as the descriptor carries it.
  virtual void QueueByte(uint8_t byte) = 0;
  // The carrier of a line that is not dead.
  virtual bool ReadCarrier() = 0;
  // Timers of the line's protocol, run after every read; and the next
  // moment they are due (a wait ends there), in CLOCK_MONOTONIC ns.
  virtual void Advance() {}
  virtual int64_t NextDeadlineNs() { return INT64_MAX; }

  // For the lines.
  bool Fail(const std::string& reason);
  void Adopt(platform::UniqueFd fd);
  void Notice(const std::string& text);
  // Received data into input_, as far as there is room.
  void Keep(std::string_view data);
  // Bytes for the descriptor into output_; past kMostQueued the line has
  // gone (kUnreadReason).
  void QueueOutput(std::string_view bytes);
  // Output to the descriptor, input from it, the protocol's timers.
  void Pump();
  void FlushOutput();
  void ReadInput();
  // The line is dead. A `reason`, when given, says why and is told (a
  // notice once the line is open; gone_reason() for an open that fails).
  // Without one the other side ended it, which its lost carrier tells:
  // `error` is the errno of the call that failed, 0 for an end of file.
  void MarkGone(const char* reason = nullptr, int error = 0);
  const std::string& gone_reason() const { return gone_reason_; }
  // Waits for news on the descriptor until `deadline_ns`; true when it
  // came.
  bool WaitUntil(int64_t deadline_ns);
  // Hands queued output to the descriptor and waits until the kernel has
  // sent it, until `deadline_ns` at the latest.
  void DrainOutput(int64_t deadline_ns);
  // Bytes the kernel still holds to send (for a socket, not yet
  // acknowledged by the other side).
  int KernelQueued();

  const std::string name_;
  platform::TickSchedule& ticks_;
  platform::UniqueFd fd_;
  bool gone_ = false;
  std::string input_;   // received, not yet purged
  std::string output_;  // handed over, not yet taken by the kernel

 private:
  // What the call before did, as the poll discipline needs it.
  struct Before {
    bool status = false;  // it was Status; last_ holds its answer
    bool rested = false;  // it waited
    bool quiet = false;   // it waited and nothing came on the descriptor
  };
  // Every call starts here: the record of the call before, and a fresh one.
  Before Called();
  // The protocol's timers and output, without reading.
  void QuietPump();
  bool ReadsWhenFull() const { return kind_ == Kind::kSocket; }
  platform::LineStatus Current();
  // The socket's output did not move on this time: the server is gone once
  // it has not moved for the stall bound.
  void OutputStood();
  // The wait of a poll that found nothing new; true when the descriptor
  // became ready.
  bool Rest();
  void AfterRest(bool ready);

  const Kind kind_;
  const size_t room_;
  std::string failure_;
  std::string gone_reason_;
  std::string why_gone_;  // GoneReason(): the first cause, told or not
  bool opened_ = false;   // Open succeeded, Close not yet called
  std::vector<std::string> notices_;
  platform::LineStatus last_;
  Before before_;
  bool kernel_may_hold_ = false;  // written since the kernel last held nothing
  int kernel_queued_ = 0;         // what the kernel held when last asked
  // Since when a socket's output has not moved (ticks_.NowNs()), or -1.
  int64_t stood_since_ns_ = -1;
  int64_t drain_pause_ns_;
};

}  // namespace ports

#endif  // PORTS_FD_LINE_H_
