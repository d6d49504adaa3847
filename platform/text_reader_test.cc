/*
 * Checks the splitting of text into lines on strings held in memory, which Lines passes to SetText
 * and drains with ReadLine, and then the same reading through Open on files in a scratch
 * directory, with the codes it returns when a file cannot be opened.
 */
#include "platform/text_reader.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "testing/scratch_dir.h"

namespace platform {
namespace {

std::vector<std::string> Lines(const std::string& text) {
  TextReader reader;
  reader.SetText(text);
  std::vector<std::string> lines;
  std::string line;
  while (reader.ReadLine(&line)) lines.push_back(line);
  EXPECT_TRUE(reader.AtEnd());
  // A second read past the end fails like the one that ended the loop, and `line` is left empty
  // instead of keeping the last line read.
  EXPECT_FALSE(reader.ReadLine(&line));
  EXPECT_EQ(line, "");
  return lines;
}

TEST(TextReaderTest, SplitsDosAndUnixLines) {
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  } cases[] = {
      {"", {}},
      {"\r\n", {""}},
      {"\n", {""}},
      {"one", {"one"}},
      {"one\r\ntwo\r\n", {"one", "two"}},
      {"one\ntwo", {"one", "two"}},
      {"one\r\n\r\ntwo\r\n", {"one", "", "two"}},
      {"a\rb\r\n", {"a\rb"}},  // a lone CR stays in the line
      {"a\r\r\n", {"a\r"}},
      {"one\r\ntwo\x1Athree\r\n", {"one", "two"}},  // Ctrl-Z ends the text
      {"\x1A", {}},
      {"one\r\n\x1A", {"one"}},
      {" lead and trail \t\r\n", {" lead and trail \t"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Lines(c.text), c.lines) << c.text;
}

TEST(TextReaderTest, OpensByDosNameAndReportsAMissingFile) {
  fakes::ScratchDir dir;
  dir.Write("BYE.TXT", "Bye\r\nnow\r\n");
  TextReader reader;
  // The file was written as BYE.TXT and is asked for as bye.txt, so Open has to find it without
  // regard to case.
  ASSERT_TRUE(reader.Open(dir.File("bye.txt")).ok());
  std::string line;
  ASSERT_TRUE(reader.ReadLine(&line));
  EXPECT_EQ(line, "Bye");
  ASSERT_TRUE(reader.ReadLine(&line));
  EXPECT_EQ(line, "now");
  EXPECT_FALSE(reader.ReadLine(&line));

  IoStatus missing = reader.Open(dir.File("none.txt"));
  EXPECT_EQ(missing.code, kFileNotFound);
  EXPECT_TRUE(reader.AtEnd());
  EXPECT_EQ(reader.Open(dir.path()).code, kAccessDenied);  // a directory
}

}  // namespace
}  // namespace platform
