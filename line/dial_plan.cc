/*
 * Builds the named and the dialled form of a phone number, and cuts the number to dial from the
 * dial characters alone.
 */
#include "line/dial_plan.h"

#include <utility>

#include "platform/dial_string.h"

namespace line {

DialNumber DialNumber::OfField(int field, std::string text, bool fits) {
  DialNumber number;
  // Has to come before the move below, which empties `text`.
  number.dialed_ = platform::DialableNumber(text);
  number.named_ = std::move(text);
  number.field_ = field;
  number.fits_ = fits;
  return number;
}

DialNumber DialNumber::ToDial(size_t keep, bool leading_one) const {
  DialNumber number = *this;
  // Keeping 7 of "5551234567" starts at 10 - 7 = 3 and gives "1234567"; a shorter number starts at
  // 0, as the unsigned subtraction would wrap.
  const size_t start = dialed_.size() > keep ? dialed_.size() - keep : 0;
  number.dialed_ = std::string(leading_one ? "1" : "") + dialed_.substr(start);
  number.named_ = number.dialed_;
  return number;
}

}  // namespace line
