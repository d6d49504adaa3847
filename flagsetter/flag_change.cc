/*
 * Turns the program's arguments into a checked request to change a user flag. CommandWords makes
 * the words, and CommandLineIsValid must accept them before MakeFlagChange runs, because that one
 * indexes them without looking again. ChooseTarget and TargetNameFromWord then read the third
 * word. No state is kept between calls.
 */
#include "flagsetter/flag_change.h"

#include <cstdint>
#include <utility>

#include "platform/visible_text.h"

namespace flagsetter {

namespace {

constexpr size_t kMaxTargetLength = 35;  // the room of a user name

}  // namespace

std::vector<std::string> CommandWords(int argc, const char* const* argv) {
  std::string tail;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) tail += ' ';
    tail += argv[i];
  }
  std::vector<std::string> words;
  std::string word;
  for (char c : tail) {
    // Without the cast, bytes 128 to 255 would be negative where char is signed and would split
    // words.
    if (static_cast<unsigned char>(c) <= 32) {
      if (!word.empty()) words.push_back(std::move(word));
      // A moved-from string has an unspecified value, so it is emptied before the next word.
      word.clear();
    } else {
      word += c;
    }
  }
  // A tail that does not end in a separator still has its last word pending here.
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

std::string RightChars(const std::string& text, size_t count) {
  if (text.size() <= count) return text;
  return text.substr(text.size() - count);
}

uint32_t IntegerOrZero(const std::string& text) {
  if (text.empty()) return 0;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + static_cast<uint64_t>(c - '0');
    // Tested after every digit, so the 64-bit value cannot wrap however long the text is.
    if (value > UINT32_MAX) return 0;
  }
  return static_cast<uint32_t>(value);
}

bool CommandLineIsValid(const std::vector<std::string>& words) {
  if (words.size() != 3) return false;
  const std::string& flag = words[0];
  if (flag.size() != 2) return false;
  const char letter = platform::UpperCaseAscii(flag.substr(0, 1))[0];
  if (letter < 'A' || letter > 'D') return false;
  if (flag[1] < '1' || flag[1] > '8') return false;
  const std::string on_off = platform::UpperCaseAscii(words[1]);
  if (on_off != "ON" && on_off != "OFF") return false;
  return words[2].size() <= kMaxTargetLength;
}

FlagChange MakeFlagChange(const std::vector<std::string>& words) {
  FlagChange change;
  const char letter = platform::UpperCaseAscii(words[0].substr(0, 1))[0];
  change.flagByteIndex = static_cast<uint8_t>(letter - 'A' + 1);
  // "A5" gives 5 - 1 = 4; the digit check keeps this from going below 0.
  change.bit = static_cast<uint8_t>(IntegerOrZero(RightChars(words[0], 1)) - 1);
  change.clear = platform::UpperCaseAscii(words[1]) != "ON";
  change.flagWord = words[0];
  change.onOffWord = words[1];
  return change;
}

Target ChooseTarget(const std::string& word) {
  const std::string upper = platform::UpperCaseAscii(word);
  if (upper == "EXIT") return Target::kExit;
  if (upper == "AFTER") return Target::kAfter;
  if (upper == "ALL") return Target::kAll;
  return Target::kUserName;
}

std::string TargetNameFromWord(const std::string& word) {
  std::string name = word;
  for (char& c : name) {
    if (c == '_') c = ' ';
  }
  return name;
}

}  // namespace flagsetter
