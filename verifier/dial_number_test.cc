#include "verifier/dial_number.h"

#include <span>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "platform/text_reader.h"

namespace verifier {
namespace {

constexpr LocalDial kSeven = LocalDial::kSevenDigits;

// The chosen number as the screening takes it from the caller's field.
line::DialNumber Chosen(const std::string& text) {
  return line::DialNumber::OfField(1, text, true);
}

// The number to dial for `chosen`, as the modem is sent it; the run names it
// the same.
std::string Dial(const std::string& chosen, std::span<const std::string> codes, bool long_distance,
                 LocalDial rule) {
  const line::DialNumber number = NumberToDial(Chosen(chosen), codes, long_distance, rule);
  EXPECT_EQ(number.named(), number.dialed());
  return number.dialed();
}

// The LOCALDIAL rule of `text` (a rv.cfg line), or of none.
LocalDial LocalDialOf(const std::string& text) {
  VerifierSettings settings;
  platform::TextReader file;
  file.SetText(text);
  settings.Load(file);
  return LocalDialFor(settings);
}

// Without LOCALDIAL: the number as the four examples of the dial rule have
// it, the area code cut off.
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
  const LocalDial absent = LocalDialOf("AREACODE 703\r\n");
  ASSERT_EQ(absent, kSeven);
  for (const Case& c : cases) {
    EXPECT_EQ(DecideLongDistance(Chosen(c.chosen), c.codes), c.decision) << c.chosen;
    EXPECT_EQ(Dial(c.chosen, c.codes, c.long_distance, absent), c.dial) << c.chosen;
  }
}

TEST(DialNumberTest, OnlyTheFirstMatchingCodeDecidesButEveryCodeCuts) {
  std::vector<std::string> codes = {"212", "703", "571"};
  EXPECT_EQ(DecideLongDistance(Chosen("703-555-0142"), codes), LongDistanceDecision::kAskCaller);
  EXPECT_EQ(DecideLongDistance(Chosen("301-555-0142"), codes), LongDistanceDecision::kLongDistance);
  // The second code cuts the number; a cut number of seven is not cut again.
  EXPECT_EQ(Dial("703-555-0142", codes, false, kSeven), "5550142");
  EXPECT_EQ(Dial("571-703-0142", codes, false, kSeven), "7030142");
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
    EXPECT_EQ(DecideLongDistance(Chosen("703-555-0142"), codes),
              c.matches ? LongDistanceDecision::kAskCaller : LongDistanceDecision::kLongDistance);
  }
}

TEST(DialNumberTest, OnlyDialableCharactersCountForTheCutAndAreDialled) {
  // A blank, a bracket, a dot or a short field's zero bytes once shifted the
  // cut to seven characters and rang a stranger.
  std::vector<std::string> codes = {"703"};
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
    const std::string shown = testing::PrintToString(c.chosen);
    EXPECT_EQ(DecideLongDistance(Chosen(c.chosen), codes), c.decision) << shown;
    EXPECT_EQ(Dial(c.chosen, codes, c.long_distance, kSeven), c.dial) << shown;
  }
  std::vector<std::string> none;
  EXPECT_EQ(Dial(std::string("5550142\0\0\0\0\0", 12), none, false, kSeven), "5550142");
  EXPECT_EQ(Dial("--5-5-5-0142", none, true, kSeven), "15550142");
}

// The field the caller picked and whether the host's number fit it go with
// the number from the pick to the dial plan, whatever the number becomes.
TEST(DialNumberTest, TheFieldAndItsFitGoWithTheNumberIntoThePlan) {
  const std::vector<std::string> codes = {"703"};
  for (int field : {1, 2}) {
    for (bool fits : {true, false}) {
      RunState state;
      state.dialNumber = line::DialNumber::OfField(field, "703-555-0142", fits);
      EXPECT_EQ(state.dialNumber.named(), "703-555-0142");
      EXPECT_EQ(state.dialNumber.dialed(), "7035550142");
      state.dialNumber = NumberToDial(state.dialNumber, codes, true, kSeven);
      const line::DialPlan plan = DialPlanFor(VerifierSettings{}, state);
      EXPECT_EQ(plan.number.named(), "15550142");
      EXPECT_EQ(plan.number.dialed(), "15550142");
      EXPECT_EQ(plan.number.field(), field);
      EXPECT_EQ(plan.number.fits(), fits);
    }
  }
}

TEST(DialNumberTest, LocalDialTakesTenAndElevenOnlyAsWritten) {
  struct Case {
    std::string text;  // rv.cfg
    LocalDial rule;
  } cases[] = {
      {"", kSeven},
      {"LOCALDIAL \r\n", kSeven},
      {"LOCALDIAL 10\r\n", LocalDial::kTenDigits},
      {"localdial 11\r\n", LocalDial::kOneAndTen},
      {"LOCALDIAL 11\r\nLOCALDIAL 10\r\n", LocalDial::kTenDigits},
      {"LOCALDIAL 10 \r\n", LocalDial::kUnknown},
      {"LOCALDIAL  10\r\n", LocalDial::kUnknown},
      {"LOCALDIAL 7\r\n", LocalDial::kUnknown},
      {"LOCALDIAL 010\r\n", LocalDial::kUnknown},
      {"LOCALDIAL 1O\r\n", LocalDial::kUnknown},
      {"LOCALDIAL 10\t\r\n", LocalDial::kUnknown},
  };
  for (const Case& c : cases) EXPECT_EQ(LocalDialOf(c.text), c.rule) << c.text;
}

// Each LOCALDIAL value, for a local and a long-distance callback, to a
// number a listed code starts and to one none starts, and with no code
// listed at all.
TEST(DialNumberTest, LocalDialForms) {
  const std::vector<std::string> one = {"703"};
  const std::vector<std::string> two = {"703", "571"};
  const std::vector<std::string> none;
  // LOCALDIAL not given, and given empty: the same rule.
  const std::vector<std::string> not_given = {"", "LOCALDIAL "};
  const std::vector<std::string> ten = {"LOCALDIAL 10"};
  const std::vector<std::string> eleven = {"LOCALDIAL 11"};
  struct Case {
    const std::vector<std::string>& settings;  // the LOCALDIAL lines, each taken in turn
    const std::vector<std::string>& codes;
    std::string chosen;
    bool long_distance;
    std::string dial;
  } cases[] = {
      // Not given, or empty: the area code cut off.
      {not_given, one, "703-555-0142", false, "5550142"},
      {not_given, one, "703-555-0142", true, "15550142"},
      {not_given, one, "212-555-0199", true, "12125550199"},
      {not_given, none, "212-555-0199", false, "2125550199"},
      // 10: the area code kept.
      {ten, one, "703-555-0142", false, "7035550142"},
      {ten, one, "703-555-0142", true, "17035550142"},
      {ten, one, "212-555-0199", true, "12125550199"},
      {ten, none, "212-555-0199", false, "2125550199"},
      {ten, none, "555-0142", false, "5550142"},
      {ten, two, "571-555-0142", false, "5715550142"},
      {ten, two, "(571) 555 0142", false, "5715550142"},
      // 11: kept, and a local number of ten digits with 1 in front.
      {eleven, one, "703-555-0142", false, "17035550142"},
      {eleven, one, "703-555-0142", true, "17035550142"},
      {eleven, one, "212-555-0199", true, "12125550199"},
      {eleven, none, "212-555-0199", false, "12125550199"},
      {eleven, none, "555-0142", false, "5550142"},
      {eleven, none, "*70,555-0142", false, "*70,5550142"},
      {eleven, one, "703-555-014", false, "703555014"},
      {eleven, two, "571 555 0142", false, "15715550142"},
      {eleven, one, std::string("7035550142\0\0", 12), false, "17035550142"},
  };
  for (const Case& c : cases) {
    for (const std::string& setting : c.settings) {
      SCOPED_TRACE(testing::PrintToString(setting) + " / " + testing::PrintToString(c.chosen) +
                   (c.long_distance ? " long distance" : " local"));
      const LocalDial rule = LocalDialOf(setting.empty() ? "" : setting + "\r\n");
      ASSERT_NE(rule, LocalDial::kUnknown);
      EXPECT_EQ(Dial(c.chosen, c.codes, c.long_distance, rule), c.dial);
    }
  }
}

}  // namespace
}  // namespace verifier
