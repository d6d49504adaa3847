/*
 * Compares CSV fields with literal expected text: first the quoting rules alone, then the single
 * quote put before text that a spreadsheet would run. In the second table the returned string and
 * the form written in place must agree.
 */
#include "tools/csv_field.h"

#include <string>

#include "gtest/gtest.h"

namespace tools {
namespace {

TEST(CsvFieldTest, QuotesOnlyWhatNeedsIt) {
  EXPECT_EQ(CsvField("plain"), "plain");
  EXPECT_EQ(CsvField(""), "");
  EXPECT_EQ(CsvField("a,b"), "\"a,b\"");
  EXPECT_EQ(CsvField("say \"hi\""), "\"say \"\"hi\"\"\"");
  EXPECT_EQ(CsvField("two\r\nlines"), "\"two\r\nlines\"");
  EXPECT_EQ(CsvField("lf\n"), "\"lf\n\"");
}

TEST(CsvFieldTest, ATextThatASpreadsheetWouldRunIsPrefixed) {
  struct Case {
    std::string text, field;
  } cases[] = {
      {"=HYPERLINK(\"http://x\",\"y\")", "\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\""},
      {"+1 703 555 0142", "'+1 703 555 0142"},
      {"-2+3", "'-2+3"},
      {"@SUM(A1)", "'@SUM(A1)"},
      {"\tx", "'\tx"},
      {"\rx", "\"'\rx\""},
      {"Joe=User", "Joe=User"},  // only the first character counts
      {"703-555-0142", "703-555-0142"},
      {"'quoted", "'quoted"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CsvTextField(c.text), c.field) << c.text;
    // The form written in place is the same, within its room.
    std::string room(2 * c.text.size() + 3, '#');
    // The bound counts two bytes per character, as if each were a doubled quote, plus two
    // enclosing quotes and the prefix.
    char* end = PutCsvTextField(c.text, room.data());
    EXPECT_EQ(std::string(room.data(), static_cast<size_t>(end - room.data())), c.field) << c.text;
  }
}

}  // namespace
}  // namespace tools
