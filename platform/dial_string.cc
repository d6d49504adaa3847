/*
 * Filters by plain comparisons, with no locale lookup, so a NUL or a byte above 7Fh fails every
 * test whether char is signed or not.
 */
#include "platform/dial_string.h"

namespace platform {

bool IsDialCharacter(char c) {
  return (c >= '0' && c <= '9') || c == '*' || c == '#' || c == ',';
}

std::string DialableNumber(std::string_view number) {
  std::string dialable;
  for (char c : number)
    if (IsDialCharacter(c)) dialable.push_back(c);
  return dialable;
}

bool HasDigitToDial(std::string_view number) {
  for (char c : number)
    if (c >= '0' && c <= '9') return true;
  return false;
}

}  // namespace platform
