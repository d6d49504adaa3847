#include "flagsetter/flag_procedures.h"

#include <string>

#include "bbsfiles/counted_string.h"
#include "gtest/gtest.h"
#include "testing/record_fixtures.h"
#include "testing/scratch_dir.h"

namespace flagsetter {
namespace {

using bbsfiles::UserRecord;

UserRecord Named(const std::string& name, int length_byte = -1) {
  UserRecord record = fakes::RandomRecord<UserRecord>(7);
  bbsfiles::CountedString::Store(record.bytes().data(), UserRecord::kNameRoom, name);
  if (length_byte >= 0) record.bytes()[0] = static_cast<uint8_t>(length_byte);
  return record;
}

TEST(NameMatchesTest, WholeNameWithOnlyAToZFolded) {
  const std::string room35(35, 'q');
  struct Case {
    UserRecord record;
    std::string upper_name;
    bool match;
  } cases[] = {
      {Named("Joe User"), "JOE USER", true},
      {Named("joe user"), "JOE USER", true},
      {Named("Joe User "), "JOE USER", false},
      {Named("Joe User"), "JOE USER ", false},
      {Named("Joe User"), "JOE USE", false},
      {Named("Joe  User"), "JOE USER", false},
      {Named(""), "", true},
      {Named("x"), "", false},
      {Named("\xe9t\xe9"), "\xe9T\xe9", true},
      {Named("\xe9t\xe9"), "\xc9T\xc9", false},  // only a to z fold
      {Named("[joe]"), "{JOE}", false},
      // A length byte past the room counts as the room.
      {Named(room35, 200), std::string(35, 'Q'), true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NameMatches(c.record, c.upper_name), c.match)
        << c.record.name().Text() << " / " << c.upper_name;
  }
}

// A name's control bytes are shown as \xHH, so that a caller who signed up
// with an escape sequence as his name cannot retitle or clear the sysop's
// console; the words of the lines and every other byte of the name (a
// backslash, the upper half) are as given.
TEST(TargetLinesTest, ANamesControlBytesAreShownAsHex) {
  struct Case {
    std::string name, shown;
  } cases[] = {
      {"Joe User", "Joe User"},
      {"\x1b]2;OWNED\x07\x1b[2J", "\\x1B]2;OWNED\\x07\\x1B[2J"},
      {std::string("a\0b\r\n\t\x7f", 7), "a\\x00b\\x0D\\x0A\\x09\\x7F"},
      {"back\\slash \\x1B", "back\\slash \\x1B"},  // taken for an escaped ESC: accepted
      {"j\xe9r\xf4me \x9b\xff", "j\xe9r\xf4me \x9b\xff"},
      {"", ""},
  };
  for (const Case& c : cases) {
    FlagRun run;
    run.flagChange.flagWord = "a1";
    run.flagChange.onOffWord = "On";
    run.targetName = c.name;
    EXPECT_EQ(ProgressLine(run), "Changing " + c.shown + "'s a1 flag to On") << c.name;
    EXPECT_EQ(NotFoundLine(run),
              "'" + c.shown + "' not found in users.bbs. Exiting without doing anything.")
        << c.name;
  }
}

TEST(FileExistsTest, OpensForReadAndWriteWhateverTheCase) {
  fakes::ScratchDir dir;
  dir.Write("ExitInfo.Bbs", "x");
  EXPECT_TRUE(FileExists(dir.File("EXITINFO.BBS")));
  EXPECT_TRUE(FileExists(dir.File("exitinfo.bbs")));
  EXPECT_FALSE(FileExists(dir.File("SYSINFO.BBS")));
  EXPECT_FALSE(FileExists(dir.File("nodir/EXITINFO.BBS")));
  std::filesystem::create_directory(dir.File("SYSINFO.BBS"));
  EXPECT_FALSE(FileExists(dir.File("SYSINFO.BBS")));  // a directory is no file
}

}  // namespace
}  // namespace flagsetter
