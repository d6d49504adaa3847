/*
 * Compares Counted with whole strings: 11 and 21 take the plural though they end in 1, and the
 * largest uint64_t value is written out in full.
 */
#include "tools/number_words.h"

#include "gtest/gtest.h"

namespace tools {
namespace {

TEST(NumberWordsTest, NounAgreesWithTheCount) {
  struct Case {
    uint64_t count;
    const char* noun;
    const char* text;
  } cases[] = {
      {0, "record", "0 records"},   {1, "record", "1 record"},
      {2, "record", "2 records"},   {1, "byte", "1 byte"},
      {42, "byte", "42 bytes"},     {11, "record", "11 records"},
      {21, "record", "21 records"}, {18446744073709551615u, "byte", "18446744073709551615 bytes"},
  };
  for (const Case& c : cases) EXPECT_EQ(Counted(c.count, c.noun), c.text);
}

}  // namespace
}  // namespace tools
