/*
 * Checks the report forms against tables of input and expected text. The cases sit on the edges:
 * counts around 1 and at the 64-bit maximum, cells as wide as their column or wider, and CSV texts
 * with and without special bytes. Forms that write into a buffer are compared up to the pointer
 * they return, since they add no terminator.
 */
#include "platform/report_text.h"

#include <string>

#include "gtest/gtest.h"

namespace platform {
namespace {

TEST(ReportTextTest, NounAgreesWithTheCount) {
  // 11 and 21 end in 1 yet take the plural: the singular is for exactly 1.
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

TEST(ReportTextTest, ANounWithAPluralOfItsOwn) {
  EXPECT_EQ(Counted(1, "process of another user", "processes of other users"),
            "1 process of another user");
  EXPECT_EQ(Counted(0, "process", "processes"), "0 processes");
  EXPECT_EQ(Counted(3, "process", "processes"), "3 processes");
}

// Cells padded to a width, as strings and made in place: a text as wide as
// its width or wider is left whole.
TEST(ReportTextTest, CellsArePaddedToTheirWidth) {
  struct Case {
    std::string text;
    size_t width;
    std::string right, left;
  } cases[] = {
      {"all", 7, "all    ", "    all"},
      {"", 3, "   ", "   "},
      {"VALIDATED", 9, "VALIDATED", "VALIDATED"},
      {"LOST CARRIER", 4, "LOST CARRIER", "LOST CARRIER"},
      {"x", 0, "x", "x"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PadRight(c.text, c.width), c.right) << c.text;
    EXPECT_EQ(PadLeft(c.text, c.width), c.left) << c.text;
  }
  // The longest text written here is 20 digits, so 32 bytes are enough. The array is not cleared
  // between cases, as the returned end bounds what is read.
  char room[32];
  EXPECT_EQ(std::string(room, PutSpaces(room, 3)), "   ");
  EXPECT_EQ(PutSpaces(room, 0), room);
  struct Number {
    uint64_t n;
    size_t width;
    std::string text;
  } numbers[] = {
      {7, 3, "  7"},
      {0, 1, "0"},
      {1234, 2, "1234"},
      {99999, 5, "99999"},
      {18446744073709551615u, 0, "18446744073709551615"},
  };
  for (const Number& c : numbers) {
    EXPECT_EQ(std::string(room, PutNumber(room, c.n, c.width)), c.text) << c.n;
    EXPECT_EQ(DecimalDigits(c.n), std::to_string(c.n).size()) << c.n;
  }
}

TEST(ReportTextTest, QuotesOnlyWhatNeedsIt) {
  EXPECT_EQ(CsvField("plain"), "plain");
  EXPECT_EQ(CsvField(""), "");
  EXPECT_EQ(CsvField("a,b"), "\"a,b\"");
  EXPECT_EQ(CsvField("say \"hi\""), "\"say \"\"hi\"\"\"");
  // The line break stays as it is inside the quotes, neither escaped nor removed.
  EXPECT_EQ(CsvField("two\r\nlines"), "\"two\r\nlines\"");
  EXPECT_EQ(CsvField("lf\n"), "\"lf\n\"");
}

TEST(ReportTextTest, ATextThatASpreadsheetWouldRunIsPrefixed) {
  struct Case {
    // Prefix and quoting are separate decisions: a leading tab gets the apostrophe alone, while a
    // leading CR gets the apostrophe and the quotes.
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
    // For the two bytes CR and x the room is 7 and the field takes 5: two quotes, the apostrophe
    // and the text.
    char* end = PutCsvTextField(c.text, room.data());
    EXPECT_EQ(std::string(room.data(), static_cast<size_t>(end - room.data())), c.field) << c.text;
  }
}

}  // namespace
}  // namespace platform
