// What a modem's dial string holds. Phone numbers come from the host's
// files, typed by callers when they signed up; only these characters may
// reach a dial command, and only they count where a number is compared or
// cut for dialling.
#ifndef PLATFORM_DIAL_STRING_H_
#define PLATFORM_DIAL_STRING_H_

#include <string>
#include <string_view>

namespace platform {

// The digits 0 to 9, "*", "#" and ",". A ";" sends a Hayes modem back to
// command mode and it runs the rest as a command (";S0=1&W" stores a new
// profile), a CR ends the dial command early, letters are dial modifiers;
// dashes, blanks, brackets and a short field's NUL padding mean nothing.
bool IsDialCharacter(char c);
// `number` with every character that is no dial character left out.
std::string DialableNumber(std::string_view number);
// Whether `number` holds a digit: a number without any is not dialled, since
// a bare dial command only takes the line off hook.
bool HasDigitToDial(std::string_view number);

}  // namespace platform

#endif  // PLATFORM_DIAL_STRING_H_
