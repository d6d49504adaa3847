/*
 * Runs the command-line functions over tables of inputs and expected results. Only the
 * CommandWords test goes through Split; the others hand their words or text straight to the
 * function under test, so a splitting error cannot upset them. The words given to MakeFlagChange
 * all meet the rules that CommandLineIsValid sets, as that function requires.
 */
#include "flagsetter/flag_change.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace flagsetter {
namespace {

using Words = std::vector<std::string>;

Words Split(std::vector<const char*> args) {
  // CommandWords skips argv[0], so without a program name here the first real argument would be
  // lost. No null pointer ends the array, as only argc bounds the reading.
  args.insert(args.begin(), "bitlatch");
  return CommandWords(static_cast<int>(args.size()), args.data());
}

// An empty argument adds nothing but its joining blank, so three of them make a tail of two blanks
// and no words.
TEST(CommandWordsTest, JoinsAndSplitsAtEveryRunOfBytesUpTo32) {
  struct Case {
    std::vector<const char*> args;
    Words words;
  } cases[] = {
      {{}, {}},
      {{"a5", "on", "Joe_User"}, {"a5", "on", "Joe_User"}},
      {{"a5", "on", "Joe User"}, {"a5", "on", "Joe", "User"}},
      {{"a5 on", "Joe_User"}, {"a5", "on", "Joe_User"}},
      {{"  a5\t\ton\r\n", "", " Joe"}, {"a5", "on", "Joe"}},
      {{"a5\x01on\x1f"
        "x\x20y"},
       {"a5", "on", "x", "y"}},
      {{"", "", ""}, {}},
      // Bytes above 32, 127 and the upper half included, belong to words.
      {{"a5", "on", "J\x7f\xe9"}, {"a5", "on", "J\x7f\xe9"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Split(c.args), c.words) << (c.args.empty() ? "(none)" : c.args[0]);
  }
}

// A count equal to the length and one beyond it both give the whole text, and an empty text stays
// empty.
TEST(TextHelpersTest, RightChars) {
  EXPECT_EQ(RightChars("A5", 1), "5");
  EXPECT_EQ(RightChars("A5", 2), "A5");
  EXPECT_EQ(RightChars("A5", 3), "A5");
  EXPECT_EQ(RightChars("", 1), "");
}

// 4294967295 is the largest value that fits in 32 bits, and one more gives 0. Signs and blanks are
// not digits, so "+1" and " 1" give 0 too, while leading zeros do no harm.
TEST(TextHelpersTest, IntegerOrZero) {
  struct Case {
    const char* text;
    uint32_t value;
  } cases[] = {{"", 0},          {"0", 0},  {"5", 5},   {"8", 8},
               {"42", 42},       {"x", 0},  {"4x", 0},  {"-1", 0},
               {" 1", 0},        {"+1", 0}, {"007", 7}, {"4294967295", 4294967295u},
               {"4294967296", 0}};
  for (const Case& c : cases) EXPECT_EQ(IntegerOrZero(c.text), c.value) << c.text;
}

// Rows sit on both sides of each limit: names of 35 and 36 characters, digits 0 and 9 around the
// range 1 to 8, and "@" and "E", the ASCII neighbours of A and D.
TEST(CommandLineTest, Checks) {
  const std::string name35(35, 'n');
  const std::string name36(36, 'n');
  struct Case {
    Words words;
    bool valid;
  } cases[] = {
      {{"a5", "on", "Joe_User"}, true},
      {{"A5", "ON", "JOE_USER"}, true},
      {{"D8", "oFf", "x"}, true},
      {{"b1", "Off", "ALL"}, true},
      {{"c3", "On", "exit"}, true},
      {{"a5", "on", name35}, true},
      {{"a5", "on", name36}, false},
      {{}, false},
      {{"a5", "on"}, false},
      {{"a5", "on", "Joe", "User"}, false},
      {{"A9", "on", "x"}, false},
      {{"A0", "on", "x"}, false},
      {{"E1", "on", "x"}, false},
      {{"e1", "on", "x"}, false},
      {{"@1", "on", "x"}, false},
      {{"AA", "on", "x"}, false},
      {{"A", "on", "x"}, false},
      {{"A12", "on", "x"}, false},
      {{"1A", "on", "x"}, false},
      {{"a5", "YES", "x"}, false},
      {{"a5", "0", "x"}, false},
      {{"a5", "ONN", "x"}, false},
      {{"a5", "O", "x"}, false},
      {{"a5", "OF", "x"}, false},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& w : c.words) shown += w + " ";
    EXPECT_EQ(CommandLineIsValid(c.words), c.valid) << shown;
  }
}

// For "c8" the letter gives 'C' - 'A' + 1 = 3 and the digit 8 - 1 = 7. Lower case must give the
// same numbers as upper case.
TEST(CommandLineTest, MakesTheFlagChange) {
  struct Case {
    Words words;
    int flag_byte_index;
    int bit;
    bool clear;
  } cases[] = {
      {{"a5", "on", "x"}, 1, 4, false}, {{"A5", "ON", "x"}, 1, 4, false},
      {{"a1", "off", "x"}, 1, 0, true}, {{"B2", "OFF", "x"}, 2, 1, true},
      {{"c8", "oN", "x"}, 3, 7, false}, {{"d8", "Off", "x"}, 4, 7, true},
      {{"D1", "ON", "x"}, 4, 0, false},
  };
  for (const Case& c : cases) {
    FlagChange change = MakeFlagChange(c.words);
    EXPECT_EQ(change.flagByteIndex, c.flag_byte_index) << c.words[0];
    EXPECT_EQ(change.bit, c.bit) << c.words[0];
    EXPECT_EQ(change.clear, c.clear) << c.words[1];
    EXPECT_EQ(change.flagWord, c.words[0]);   // as typed
    EXPECT_EQ(change.onOffWord, c.words[1]);  // as typed
  }
}

// Only a whole word counts as special: "EXITS" is longer, "AL" is shorter, and "Exit_" still has
// its underline when it is compared, so all three are user names.
TEST(CommandLineTest, ChoosesTheTarget) {
  struct Case {
    const char* word;
    Target target;
  } cases[] = {
      {"EXIT", Target::kExit},   {"exit", Target::kExit},         {"Exit", Target::kExit},
      {"AFTER", Target::kAfter}, {"aFtEr", Target::kAfter},       {"ALL", Target::kAll},
      {"all", Target::kAll},     {"Exit_", Target::kUserName},    {"EXITS", Target::kUserName},
      {"AL", Target::kUserName}, {"Joe_User", Target::kUserName},
  };
  for (const Case& c : cases) EXPECT_EQ(ChooseTarget(c.word), c.target) << c.word;
}

// Each underline becomes exactly one blank, so the length never changes: two in a row give two
// blanks, and those at the ends stay as blanks.
TEST(CommandLineTest, UserNameHasBlanksForUnderlines) {
  EXPECT_EQ(TargetNameFromWord("Joe_User"), "Joe User");
  EXPECT_EQ(TargetNameFromWord("joe_user"), "joe user");
  EXPECT_EQ(TargetNameFromWord("Joe__User"), "Joe  User");
  EXPECT_EQ(TargetNameFromWord("_Joe_"), " Joe ");
  EXPECT_EQ(TargetNameFromWord("Exit_"), "Exit ");
}

}  // namespace
}  // namespace flagsetter
