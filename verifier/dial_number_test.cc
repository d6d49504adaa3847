#include "verifier/dial_number.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace verifier {
namespace {

TEST(DialNumberTest, ExamplesWithOneListedCode) {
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
    EXPECT_EQ(DecideLongDistance("703-555-0142", codes),
              c.matches ? LongDistanceDecision::kAskCaller : LongDistanceDecision::kLongDistance);
  }
}

TEST(DialNumberTest, OnlyDashesAreRemoved) {
  std::vector<std::string> none;
  EXPECT_EQ(NumberToDial("(703)555 014", none, false), "(703)555 014");
  EXPECT_EQ(NumberToDial("--5-5-5-0142", none, true), "15550142");
  // A short number keeps the rest of its room, blanks included.
  std::vector<std::string> codes = {"555"};
  EXPECT_EQ(NumberToDial(std::string("5550142\0\0\0\0\0", 12), codes, false),
            std::string("42\0\0\0\0\0", 7));
  EXPECT_EQ(NumberToDial("555-01", codes, false), "55501");
}

}  // namespace
}  // namespace verifier
