/*
 * Checks the long-distance decision and the number to dial, mostly side by side on the same chosen
 * number and code list. The tables pair each input with both results, so a change that makes the
 * two functions disagree about a number's leading characters shows up here.
 */
#include "verifier/dial_number.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace verifier {
namespace {

TEST(DialNumberTest, ExamplesWithOneListedCode) {
  // The first two rows differ only in the caller's answer: the area code is cut either way, and a
  // yes adds the 1. The third keeps its area code, since 212 is not listed.
  struct Case {
    std::vector<std::string> codes;
    std::string chosen;
    LongDistanceDecision decision;
    bool long_distance;  // the caller's answer where asked
    std::string dial;
  } cases[] = {
      {{"703"}, "703-555-0142", LongDistanceDecision::kAskCaller, false, "5550142"},
      {{"703"}, "703-555-0142", LongDistanceDecision::kAskCaller, true, "15550142"},
      {{"703"}, "212-555-0199", LongDistanceDecision::kLongDistance, true, "12125550199"},
      {{}, "212-555-0199", LongDistanceDecision::kLocal, false, "2125550199"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DecideLongDistance(c.chosen, c.codes), c.decision) << c.chosen;
    EXPECT_EQ(NumberToDial(c.chosen, c.codes, c.long_distance), c.dial) << c.chosen;
  }
}

TEST(DialNumberTest, OnlyTheFirstMatchingCodeDecidesButEveryCodeCuts) {
  std::vector<std::string> codes = {"212", "703", "571"};
  EXPECT_EQ(DecideLongDistance("703-555-0142", codes), LongDistanceDecision::kAskCaller);
  EXPECT_EQ(DecideLongDistance("301-555-0142", codes), LongDistanceDecision::kLongDistance);
  // The second code cuts the number; a cut number of seven is not cut again.
  EXPECT_EQ(NumberToDial("703-555-0142", codes, false), "5550142");
  // 5717030142 passes 212 and 703 untouched and is cut only by 571, the last code. What remains
  // starts with 703, a listed code, and still stays whole.
  EXPECT_EQ(NumberToDial("571-703-0142", codes, false), "7030142");
}

TEST(DialNumberTest, AreaCodeMustBeExactlyThreeCharacters) {
  struct Case {
    std::string code;
    bool matches;
  } cases[] = {
      {"703", true}, {"703 ", false}, {"70", false}, {"7035", false}, {"", false}, {" 703", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StartsWithAreaCode("703-555-0142", c.code), c.matches) << "'" << c.code << "'";
    std::vector<std::string> codes = {c.code};
    // A code of the wrong length never matches but still counts as listed, so the result is long
    // distance and not local.
    EXPECT_EQ(DecideLongDistance("703-555-0142", codes),
              c.matches ? LongDistanceDecision::kAskCaller : LongDistanceDecision::kLongDistance);
  }
}

TEST(DialNumberTest, OnlyDialableCharactersCountForTheCutAndAreDialled) {
  // A blank, a bracket, a dot or a short field's zero bytes once shifted the
  // cut to seven characters and rang a stranger.
  std::vector<std::string> codes = {"703"};
  // Counted with its two zero bytes, the last seven of 7035550142 would be 50142 and the zeros;
  // filtered first, they are 5550142. In 555-0142;S0= only the final 0 survives of the command
  // text, and *70,555-0142 keeps its star and comma and is not cut, as it starts with *70.
  struct Case {
    std::string chosen;
    LongDistanceDecision decision;
    bool long_distance;
    std::string dial;
  } cases[] = {
      {"703-555-0142", LongDistanceDecision::kAskCaller, false, "5550142"},
      {std::string("7035550142\0\0", 12), LongDistanceDecision::kAskCaller, false, "5550142"},
      {"703 555 0142", LongDistanceDecision::kAskCaller, false, "5550142"},
      {"(703)555-0142", LongDistanceDecision::kAskCaller, false, "5550142"},
      {"703.555.0142", LongDistanceDecision::kAskCaller, false, "5550142"},
      {"703 555 0142", LongDistanceDecision::kAskCaller, true, "15550142"},
      {std::string("7035550142\0\0", 12), LongDistanceDecision::kAskCaller, true, "15550142"},
      {"(703)555-0142", LongDistanceDecision::kAskCaller, true, "15550142"},
      {"212 555 0199", LongDistanceDecision::kLongDistance, true, "12125550199"},
      {"555-0142;S0=", LongDistanceDecision::kLongDistance, false, "55501420"},
      {"*70,555-0142", LongDistanceDecision::kLongDistance, false, "*70,5550142"},
  };
  for (const Case& c : cases) {
    // Makes zero bytes visible in a failure message.
    const std::string shown = testing::PrintToString(c.chosen);
    EXPECT_EQ(DecideLongDistance(c.chosen, codes), c.decision) << shown;
    EXPECT_EQ(NumberToDial(c.chosen, codes, c.long_distance), c.dial) << shown;
  }
  // Without codes nothing is cut, but the filter and the leading 1 still apply.
  std::vector<std::string> none;
  EXPECT_EQ(NumberToDial(std::string("5550142\0\0\0\0\0", 12), none, false), "5550142");
  EXPECT_EQ(NumberToDial("--5-5-5-0142", none, true), "15550142");
}

}  // namespace
}  // namespace verifier
