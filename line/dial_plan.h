// What the callback works from: the modem's commands and limits from the
// settings, the number the screening picked, the port's speed code and
// what the progress lines show. Filled by the verifier before the callback
// and not changed by it.
#ifndef LINE_DIAL_PLAN_H_
#define LINE_DIAL_PLAN_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace line {

// The number the callback calls, with the caller's phone field it came
// from, in its two forms: the text as the run names it (the activity log,
// the "Calling" line), and its dial characters alone
// (platform::DialableNumber), what the dial command carries. OfField makes
// both from the field's text and ToDial keeps to the dial characters, so no
// plan can put a command into the dial string.
class DialNumber {
 public:
  DialNumber() = default;
  // The text of the caller's phone field `field` (1 or 2) as the host gave
  // it; `fits` is false when the host's number was longer than the field,
  // which then holds only its first characters.
  static DialNumber OfField(int field, std::string text, bool fits);

  // The number the modem is to dial, made of this one's dial characters:
  // the last `keep` of them (all when there are no more), after a "1" when
  // `leading_one`. It is named by them; its field and fit stay.
  DialNumber ToDial(size_t keep, bool leading_one) const;

  const std::string& named() const { return named_; }
  const std::string& dialed() const { return dialed_; }
  // The caller's phone field, 1 or 2; 0 before a number is picked.
  int field() const { return field_; }
  // False when the host's number did not fit the field: not to be dialled.
  bool fits() const { return fits_; }

 private:
  std::string named_;
  std::string dialed_;
  int field_ = 0;
  bool fits_ = true;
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
  uint8_t speedCode = 0;        // FOSSIL line-control byte for the callback
  int64_t connectionSpeed = 0;  // the caller's speed, shown in the progress line
  std::string callerName;       // shown in each "Calling" line
};

}  // namespace line

#endif  // LINE_DIAL_PLAN_H_
