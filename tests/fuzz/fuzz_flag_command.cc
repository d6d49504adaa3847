// The flag setter's command line on arbitrary arguments: the input, split at
// NUL bytes, is the argument list. The words, their checks and the change
// they ask for must hold together.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "bbsfiles/user_record.h"
#include "flagsetter/flag_change.h"
#include "platform/visible_text.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

// The words as the DOS command tail gives them: maximal runs of bytes above
// 32 in the arguments joined by blanks.
std::vector<std::string> ReferenceWords(const std::vector<std::string>& args) {
  std::vector<std::string> words;
  std::string word;
  auto end_word = [&] {
    if (!word.empty()) words.push_back(word);
    word.clear();
  };
  for (const std::string& arg : args) {
    for (char c : arg) {
      if (static_cast<unsigned char>(c) <= 32) {
        end_word();
      } else {
        word += c;
      }
    }
    end_word();
  }
  return words;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> args{"bitlatch"};
  size_t start = 0;
  for (;;) {
    const size_t nul = text.find('\0', start);
    args.push_back(text.substr(start, nul == std::string::npos ? std::string::npos : nul - start));
    if (nul == std::string::npos) break;
    start = nul + 1;
  }
  std::vector<const char*> argv;
  for (const std::string& arg : args) argv.push_back(arg.c_str());

  const std::vector<std::string> words =
      flagsetter::CommandWords(static_cast<int>(argv.size()), argv.data());
  FUZZ_CHECK(words == ReferenceWords({args.begin() + 1, args.end()}));

  const bool valid = flagsetter::CommandLineIsValid(words);
  if (!valid) return 0;
  FUZZ_CHECK(words.size() == 3);
  FUZZ_CHECK(words[0].size() == 2 && words[2].size() <= 35);
  const flagsetter::FlagChange change = flagsetter::MakeFlagChange(words);
  FUZZ_CHECK(change.flagByteIndex >= 1 && change.flagByteIndex <= 4);
  FUZZ_CHECK(change.bit <= 7);
  FUZZ_CHECK(change.flagWord == words[0] && change.onOffWord == words[1]);
  const char letter = static_cast<char>(words[0][0] & ~0x20);
  FUZZ_CHECK(change.flagByteIndex == letter - 'A' + 1);
  FUZZ_CHECK(change.bit == words[0][1] - '1');
  FUZZ_CHECK(change.clear == (platform::UpperCaseAscii(words[1]) == "OFF"));

  const flagsetter::Target target = flagsetter::ChooseTarget(words[2]);
  const std::string upper = platform::UpperCaseAscii(words[2]);
  FUZZ_CHECK((target == flagsetter::Target::kExit) == (upper == "EXIT"));
  FUZZ_CHECK((target == flagsetter::Target::kAfter) == (upper == "AFTER"));
  FUZZ_CHECK((target == flagsetter::Target::kAll) == (upper == "ALL"));
  if (target == flagsetter::Target::kUserName) {
    const std::string name = flagsetter::TargetNameFromWord(words[2]);
    FUZZ_CHECK(name.size() == words[2].size());
    for (size_t i = 0; i < name.size(); ++i)
      FUZZ_CHECK(name[i] == (words[2][i] == '_' ? ' ' : words[2][i]));
  }

  // The change on a record whose bytes come from the input: one bit of one
  // flag byte, nothing else.
  bbsfiles::UserRecord record;
  for (size_t i = 0; i < record.bytes().size(); ++i)
    record.bytes()[i] = static_cast<uint8_t>(size ? data[i % size] : 0);
  bbsfiles::UserRecord changed = record;
  changed.ChangeFlag(change.flagByteIndex, change.bit, change.clear);
  const size_t flag_byte = bbsfiles::UserRecord::kFlagsOffset + change.flagByteIndex - 1;
  for (size_t i = 0; i < record.bytes().size(); ++i) {
    if (i != flag_byte) {
      FUZZ_CHECK(changed.bytes()[i] == record.bytes()[i]);
      continue;
    }
    const uint8_t mask = static_cast<uint8_t>(1u << change.bit);
    FUZZ_CHECK(((changed.bytes()[i] & mask) != 0) == !change.clear);
    FUZZ_CHECK((changed.bytes()[i] & ~mask) == (record.bytes()[i] & ~mask));
  }
  return 0;
}
