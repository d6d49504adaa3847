// Test double around a FOSSIL driver: passes every call on and remembers it,
// with the virtual time at which it was made.
#ifndef TESTING_RECORDING_DRIVER_H_
#define TESTING_RECORDING_DRIVER_H_

#include <cstdint>
#include <string>
#include <vector>

#include "platform/fossil_driver.h"
#include "testing/virtual_clock.h"

namespace fakes {

struct FossilCall {
  uint16_t ax;
  uint16_t dx;
  uint16_t result;
  double at;  // VirtualClock::Elapsed() when the call was made
};

class RecordingDriver : public platform::FossilDriver {
 public:
  RecordingDriver(platform::FossilDriver* inner, const VirtualClock* clock)
      : inner_(inner), clock_(clock) {}

  uint16_t Call(uint16_t ax, uint16_t dx) override {
    FossilCall call{ax, dx, 0, clock_->Elapsed()};
    call.result = inner_->Call(ax, dx);
    calls_.push_back(call);
    return call.result;
  }
  std::string FailureReason() const override { return inner_->FailureReason(); }
  std::string LineName() const override { return inner_->LineName(); }

  const std::vector<FossilCall>& calls() const { return calls_; }
  // The calls of one function (high byte of AX), in order.
  std::vector<FossilCall> CallsOf(uint8_t function) const {
    std::vector<FossilCall> found;
    for (const FossilCall& call : calls_)
      if ((call.ax >> 8) == function) found.push_back(call);
    return found;
  }
  // The request words of every call except the screen writes (13h, 15h),
  // status requests (03h) and peeks (0Ch), whose number depends on polling.
  std::vector<uint16_t> Requests() const {
    std::vector<uint16_t> words;
    for (const FossilCall& call : calls_) {
      uint8_t f = call.ax >> 8;
      if (f == 0x13 || f == 0x15 || f == 0x03 || f == 0x0C) continue;
      words.push_back(call.ax);
    }
    return words;
  }

 private:
  platform::FossilDriver* inner_;
  const VirtualClock* clock_;
  std::vector<FossilCall> calls_;
};

}  // namespace fakes

#endif  // TESTING_RECORDING_DRIVER_H_
