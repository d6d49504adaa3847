/*
 * Runs CheckDropFile against real files in a scratch directory and looks for parts of the
 * resulting messages. The fixture makes that directory the current one, because the check resolves
 * its names there, and the helpers build an exitinfo.bbs record or a DOOR.SYS text with chosen
 * fields. Files stay between checks within one test, so a test removes what the next step must not
 * see.
 */
#include "door/check/check_drop_file.h"

#include <unistd.h>

#include <string>
#include <vector>

#include "bbsfiles/exit_info.h"
#include "bbsfiles/user_record.h"
#include "gtest/gtest.h"
#include "testing/door_sys_text.h"
#include "testing/scratch_dir.h"

namespace door {
namespace {

using Kind = DropFileFinding::Kind;

// The node directory as the current directory.
class CheckDropFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(getcwd(old_cwd_, sizeof old_cwd_), nullptr);
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
  }
  // Leaves the scratch directory before dir_ is destroyed, since gtest runs TearDown ahead of the
  // fixture's destructor.
  void TearDown() override { ASSERT_EQ(chdir(old_cwd_), 0); }

  // exitinfo.bbs with this password room (length byte, then 15 bytes).
  void WriteExitInfo(const std::string& password_field) {
    bbsfiles::ExitInfoRecord record;
    bbsfiles::UserRecord user;
    bbsfiles::CountedString::Store(user.bytes().data(), 35, "Joe Caller");
    // Copies as many bytes as the string holds, with no bound of its own, so callers must pass
    // exactly 16: the length byte and the full room.
    std::copy(password_field.begin(), password_field.end(),
              user.bytes().begin() + bbsfiles::UserRecord::kPasswordOffset);
    record.set_user(user);
    // The explicit length keeps the zero bytes, at which a plain C string would end.
    dir_.Write("EXITINFO.BBS",
               std::string(reinterpret_cast<const char*>(record.bytes().data()), 453));
  }
  // The numbers are DOOR.SYS line numbers. The other lines come from the fake's own text, among
  // them the user record 7 that a test below expects.
  static std::string DoorSys(const std::string& name, const std::string& password) {
    return fakes::DoorSysText(
        {{2, "57600"}, {10, name}, {13, "+1 (202) 555-9876"}, {14, password}});
  }

  static std::vector<DropFileFinding> Check(const std::string& drop_file) {
    verifier::VerifierSettings settings;
    settings.DROPFILE = drop_file;
    return CheckDropFile(settings);
  }
  // Kind and text must match in the same finding; a note with the right words does not satisfy a
  // search for a warning.
  static bool Has(const std::vector<DropFileFinding>& found, Kind kind, const std::string& part) {
    for (const DropFileFinding& f : found)
      if (f.kind == kind && f.text.find(part) != std::string::npos) return true;
    return false;
  }
  static int Count(const std::vector<DropFileFinding>& found, Kind kind) {
    int n = 0;
    for (const DropFileFinding& f : found) n += f.kind == kind;
    return n;
  }

  fakes::ScratchDir dir_;

 private:
  char old_cwd_[4096];
};

constexpr char kAnyone[] = "anyone who answers the callback validates the account";

TEST_F(CheckDropFileTest, EmptyPasswordInExitInfoWarnsAndNamesTheLineToSet) {
  struct Case {
    std::string password_field;
    bool door_sys_beside;
    bool warns;
  } cases[] = {
      {std::string(16, '\0'), false, true},                        // the room all zero bytes
      {std::string(16, '\0'), true, true},                         // with a DOOR.SYS beside it
      {std::string("\x03") + std::string(15, '\0'), false, true},  // three zero bytes
      {std::string("\x02pw") + std::string(13, '\0'), false, false},
  };
  for (const Case& c : cases) {
    WriteExitInfo(c.password_field);
    // Removes the DOOR.SYS left by the row before, which the third row must not find. The result
    // is ignored because the first row has nothing to remove.
    unlink("DOOR.SYS");
    if (c.door_sys_beside) dir_.Write("DOOR.SYS", DoorSys("Joe Caller", "pw"));
    const std::vector<DropFileFinding> found = Check("");
    EXPECT_TRUE(Has(found, Kind::kNote, "exitinfo.bbs: caller \"Joe Caller\""));
    EXPECT_EQ(Has(found, Kind::kWarning, kAnyone), c.warns);
    // Comparing with door_sys_beside alone works because the only row with a DOOR.SYS also has an
    // empty password. A row with a DOOR.SYS and a real password would need its own expected value.
    EXPECT_EQ(Has(found, Kind::kWarning, "add the line DROPFILE DOOR.SYS"), c.door_sys_beside);
    EXPECT_EQ(Count(found, Kind::kProblem), 0);
  }
}

TEST_F(CheckDropFileTest, DropFileTypoIsAProblemNamingTheAcceptedValues) {
  const std::vector<DropFileFinding> found = Check("DOOR.SIS");
  // ASSERT and not EXPECT, because found[0] would be out of bounds on an empty list. The size of
  // one also shows that no file check followed the typo.
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].kind, Kind::kProblem);
  EXPECT_EQ(found[0].text,
            "DROPFILE \"DOOR.SIS\" is none of EXITINFO.BBS, DOOR.SYS (in any letter case): the "
            "door would abort with DROPFILE");
}

TEST_F(CheckDropFileTest, DoorSysCallerCutsAndRefusals) {
  // One file sets off several findings at once: a name 5 characters over the limit, a long second
  // phone and an empty password. Its lower-case name must still be found as DOOR.SYS.
  dir_.Write("door.sys", DoorSys(std::string(40, 'N'), ""));
  std::vector<DropFileFinding> found = Check("DOOR.SYS");
  EXPECT_TRUE(Has(found, Kind::kNote, "the door reads the caller from DOOR.SYS"));
  EXPECT_TRUE(Has(found, Kind::kNote,
                  "caller \"" + std::string(35, 'N') + "\", speed 57600, user record 7"));
  EXPECT_TRUE(Has(found, Kind::kNote,
                  "DOOR.SYS line 10: the name of 40 characters is cut to "
                  "its first 35"));
  EXPECT_TRUE(Has(found, Kind::kNote,
                  "DOOR.SYS line 13 (choice 2) \"+1 (202) 555-9876\" is "
                  "longer than 12 characters: the door takes its dial "
                  "characters \"2025559876\""));
  EXPECT_TRUE(Has(found, Kind::kWarning, kAnyone));

  // Sixteen letters, one more than the longest password accepted.
  dir_.Write("door.sys", DoorSys("Joe", "ABCDEFGHIJKLMNOP"));
  found = Check("DOOR.SYS");
  EXPECT_TRUE(Has(found, Kind::kProblem, "PASSWORD TOO LONG"));
}

TEST_F(CheckDropFileTest, OnlyOtherDoorFilesHere) {
  dir_.Write("DOOR.SYS", DoorSys("Joe", "pw"));
  EXPECT_TRUE(Has(Check(""), Kind::kWarning, "only a DOOR.SYS is here, no exitinfo.bbs"));
  // While DOOR.SYS is present, the check does not try the other two names.
  unlink("DOOR.SYS");
  dir_.Write("door32.sys", "1\r\n");
  dir_.Write("DORINFO1.DEF", "BOARD\r\n");
  const std::vector<DropFileFinding> found = Check("");
  EXPECT_TRUE(Has(found, Kind::kWarning,
                  "DOOR32.SYS is here, but it carries no phone number "
                  "or password, so it cannot serve this door"));
  EXPECT_TRUE(Has(found, Kind::kWarning, "DORINFO1.DEF is here"));
  // The file can be read but is too short, so this reaches the refusal by content and not the one
  // for a failed read.
  dir_.Write("DOOR.SYS", "COM1:\r\n");
  EXPECT_TRUE(Has(Check("DOOR.SYS"), Kind::kProblem,
                  "DOOR.SYS: it holds 1 line, fewer than the 14 the door needs: the door would "
                  "abort with DOOR.SYS"));
}

}  // namespace
}  // namespace door
