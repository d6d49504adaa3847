/*
 * Tests how a path is split into its directory, and runs the whole Files section on settings whose
 * goodbye files all exist. The fixture works inside a scratch directory because the settings hold
 * bare names, and it returns to the old directory afterwards.
 */
#include "door/check/check_files.h"

#include <unistd.h>

#include <sstream>
#include <string>

#include "gtest/gtest.h"
#include "platform/text_reader.h"
#include "testing/scratch_dir.h"

namespace door {
namespace {

TEST(DirectoryOfTest, TheDirectoryPartOfAPath) {
  struct Case {
    const char* path;
    const char* directory;
  } cases[] = {
      {"callback.dat", "."},
      {"/callback.dat", "/"},
      {"logs/ringhold.log", "logs"},
      {"/a/b/c", "/a/b"},
      {"a/", "a"},
      {"", "."},
  };
  for (const Case& c : cases) EXPECT_EQ(DirectoryOf(c.path), c.directory) << c.path;
}

// A node directory as current directory, with its goodbye files.
class CheckFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(getcwd(old_cwd_, sizeof old_cwd_), nullptr);
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
    dir_.Write("valid.txt", "Welcome!\r\n");
    dir_.Write("invalid.txt", "Sorry.\r\n");
    dir_.Write("ld.txt", "Too far.\r\n");
  }
  void TearDown() override { ASSERT_EQ(chdir(old_cwd_), 0); }

  // 1 when the Files section finds a problem, as the door's verdict would be.
  int Check(std::string* out) {
    platform::TextReader file;
    // The log and the drop file are not created. Both are normal on an idle node and give only
    // notes, so they leave the result at 0.
    file.SetText(
        "LOGPATH ringhold.log\r\nUSERDIR callback.dat\r\nVALIDGOODBYE valid.txt\r\n"
        "INVALIDGOODBYE invalid.txt\r\nLDGOODBYE ld.txt\r\n");
    verifier::VerifierSettings settings;
    settings.LoadLines(file);
    std::ostringstream text;
    CheckReport report(text);
    CheckFiles(report, settings);
    *out = text.str();
    return report.problems == 0 ? 0 : 1;
  }

  fakes::ScratchDir dir_;
  char old_cwd_[4096];
};

TEST_F(CheckFilesTest, DirectoryWithPartialRecordIsAWarning) {
  // Two whole records of 58 bytes and 5 bytes more, 121 in all.
  dir_.Write("callback.dat", std::string(58 * 2 + 5, '\0'));
  std::string out;
  EXPECT_EQ(Check(&out), 0) << out;
  EXPECT_NE(out.find("holds 2 record(s)"), std::string::npos) << out;
  EXPECT_NE(out.find("ends in 5 byte(s) that are not a whole record"), std::string::npos) << out;
  // The size must still be the same afterwards: the check may report the partial record but not
  // trim it.
  EXPECT_EQ(dir_.Read("callback.dat").size(), 58u * 2 + 5);
}

}  // namespace
}  // namespace door
