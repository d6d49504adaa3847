// What the callback works from: the modem's commands and limits from the
// settings, the number the screening picked, the port's speed code and
// what the progress lines show. Filled by the verifier before the callback
// and not changed by it.
#ifndef LINE_DIAL_PLAN_H_
#define LINE_DIAL_PLAN_H_

#include <cstdint>
#include <string>

namespace line {

// The number the callback calls, in its two forms, both made by Of from one
// text: the text itself, as the run names it (the activity log, the
// "Calling" line), and its dial characters alone (platform::DialableNumber),
// what the dial command carries. As no other routine makes a DialNumber, no
// plan can put a command into the dial string.
class DialNumber {
 public:
  DialNumber() = default;
  static DialNumber Of(std::string number);

  const std::string& named() const { return named_; }
  const std::string& dialed() const { return dialed_; }

 private:
  std::string named_;
  std::string dialed_;
};

struct DialPlan {
  // The modem's commands, upper-cased as the settings store them.
  std::string dialPrefix;   // sent ahead of the number in each dial command
  std::string modemSuffix;  // sent after the number
  std::string modemInit;    // the initialisation command
  std::string modemReset;   // the reset choice: "ATZ" sends the reset
  std::string offHook;      // the hook cycle's first command
  std::string onHook;       // and its second
  int16_t waitTime = 0;     // whole seconds between the two hook commands
  int16_t maxAttempts = 0;  // dial attempts
  float modemTimeout = 0;   // seconds to wait for carrier after each dial

  DialNumber number;            // the number to dial, as the screening picked it
  std::string numberField;      // the caller's field it came from ("phone 1"), for the sysop
  bool numberFits = true;       // false: the host's number did not fit the field; not dialled
  uint8_t speedCode = 0;        // FOSSIL line-control byte for the callback
  int64_t connectionSpeed = 0;  // the caller's speed, shown in the progress line
  std::string callerName;       // shown in each "Calling" line
};

}  // namespace line

#endif  // LINE_DIAL_PLAN_H_
