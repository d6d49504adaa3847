/*
 * Derives the dial characters before the text is moved into the named form.
 */
#include "line/dial_plan.h"

#include <utility>

#include "platform/dial_string.h"

namespace line {

DialNumber DialNumber::Of(std::string number) {
  DialNumber forms;
  forms.dialed_ = platform::DialableNumber(number);
  forms.named_ = std::move(number);
  return forms;
}

}  // namespace line
