// The flag setter's command line: its words, their checks, and the change
// they ask for.
#ifndef FLAGSETTER_FLAG_CHANGE_H_
#define FLAGSETTER_FLAG_CHANGE_H_

#include <cstdint>
#include <string>
#include <vector>

namespace flagsetter {

// One flag of one or more users to turn on or off.
struct FlagChange {
  uint8_t flagByteIndex = 1;  // 1 = A, 2 = B, 3 = C, 4 = D
  uint8_t bit = 0;            // the flag's digit minus 1, 0 to 7
  bool clear = false;         // true: turn the flag off
  std::string flagWord;       // word 1 as typed, for messages
  std::string onOffWord;      // word 2 as typed, for messages
};

// What word 3 names.
enum class Target { kExit, kAfter, kAll, kUserName };

// The words of the command line: the arguments joined with blanks and split
// again at every run of bytes 0 to 32, so that arguments the shell split
// differently (quoted blanks, tabs, control characters) give the same words
// as a DOS command tail would.
std::vector<std::string> CommandWords(int argc, const char* const* argv);

// The last `count` characters; the whole text when it is shorter.
std::string RightChars(const std::string& text, size_t count);
// The value of a text of decimal digits; 0 when it is empty, holds anything
// but digits, or is too large for 32 bits.
uint32_t IntegerOrZero(const std::string& text);

// Whether the words pass every check: exactly three words, a flag of a
// letter A to D (either case) and a digit 1 to 8, "ON" or "OFF" in any case,
// and a target of at most 35 characters.
bool CommandLineIsValid(const std::vector<std::string>& words);
// The change asked for by words that passed CommandLineIsValid.
FlagChange MakeFlagChange(const std::vector<std::string>& words);
// EXIT, AFTER and ALL in any case; anything else is a user name.
Target ChooseTarget(const std::string& word);
// A user name as typed, with "_" standing for a blank; case kept, nothing
// trimmed or merged.
std::string TargetNameFromWord(const std::string& word);

}  // namespace flagsetter

#endif  // FLAGSETTER_FLAG_CHANGE_H_
