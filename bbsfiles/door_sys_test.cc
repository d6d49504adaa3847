#include "bbsfiles/door_sys.h"

#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "testing/door_sys_text.h"
#include "testing/scratch_dir.h"

namespace bbsfiles {
namespace {

using fakes::DoorSysText;

// Takes room + 1 bytes from the length byte on, so that one comparison covers the count, the
// characters and the fill.
std::string Counted(const UserRecord& user, size_t offset, size_t room) {
  return std::string(reinterpret_cast<const char*>(user.bytes().data() + offset), room + 1);
}

// Builds the expected field by hand: "SECRET" in a room of 15 is the byte 6, the six letters and
// nine zero bytes. The text must not be longer than the room, or the subtraction wraps.
std::string Filled(const std::string& text, size_t room) {
  return std::string(1, static_cast<char>(text.size())) + text +
         std::string(room - text.size(), '\0');
}

TEST(DoorSysTest, TakesWhatExitInfoWouldHoldFromEveryLineEnd) {
  for (const std::string end : {"\r\n", "\n", "\r"}) {
    for (int count : {52, 31}) {
      DoorSysCaller caller;
      DoorSysProblem problem;
      ASSERT_TRUE(DoorSysFile::Parse(DoorSysText({}, count, end), &caller, &problem))
          << problem.Text();
      const UserRecord user = caller.exitInfo.user();
      EXPECT_EQ(Counted(user, UserRecord::kNameOffset, 35), Filled("Joe Caller", 35));
      EXPECT_EQ(Counted(user, UserRecord::kPasswordOffset, 15), Filled("SECRET", 15));
      EXPECT_EQ(Counted(user, UserRecord::kPhone1Offset, 12), Filled("703-555-0142", 12));
      EXPECT_EQ(Counted(user, UserRecord::kPhone2Offset, 12), Filled("202-555-9876", 12));
      EXPECT_EQ(caller.exitInfo.userRecordNumber(), 7);
      EXPECT_EQ(caller.rate, 2400u);
      EXPECT_EQ(caller.exitInfo.baudRate(), 2400);
      EXPECT_FALSE(caller.localLogon);
      EXPECT_EQ(caller.lines, count);
    }
  }
}

TEST(DoorSysTest, LineValuesAndCuts) {
  // What differs from the caller of DoorSysText().
  struct Expect {
    uint32_t rate = 2400;
    bool local = false;
    std::string name = "Joe Caller";
    std::string phone1 = "703-555-0142";
    PhoneFit fit1 = PhoneFit::kAsWritten;
    uint16_t user_number = 7;
    bool has_user_number = true;
  };
  struct Case {
    std::vector<std::pair<int, std::string>> lines;
    int count;
    Expect expect;
  } cases[] = {
      {{{1, "COM0:"}, {2, "9600"}}, 52, {.rate = 0, .local = true}},
      {{{1, "com0:"}}, 52, {.rate = 0, .local = true}},
      // A local logon is taken whatever line 2 holds: hosts write a word,
      // nothing or anything there.
      {{{1, "COM0:"}, {2, "Local"}}, 52, {.rate = 0, .local = true}},
      {{{1, "COM0:"}, {2, ""}}, 31, {.rate = 0, .local = true}},
      {{{1, "COM0:"}, {2, "4294967296"}}, 52, {.rate = 0, .local = true}},
      {{{1, "COM0:"}, {2, "\x1B[2J"}}, 52, {.rate = 0, .local = true}},
      {{{2, "115200"}}, 52, {.rate = 115200}},
      {{{2, "4294967295"}}, 52, {.rate = 4294967295u}},
      {{{10, "Joe Caller   "}, {12, "7035550142  "}}, 52, {.phone1 = "7035550142"}},
      {{{10, std::string(40, 'N')}}, 52, {.name = std::string(35, 'N')}},
      {{{12, "+1 703 555 0142"}}, 52, {.phone1 = "7035550142", .fit1 = PhoneFit::kDialable}},
      {{{12, "(703) 555-0142"}}, 52, {.phone1 = "7035550142", .fit1 = PhoneFit::kDialable}},
      {{{12, "+44 20 7946 0958 99"}}, 52, {.phone1 = "+44 20 7946 ", .fit1 = PhoneFit::kTooLong}},
      {{{26, "1"}}, 52, {.user_number = 0}},
      {{{26, "65536"}}, 52, {.user_number = 65535}},
      {{}, 14, {.user_number = 0, .has_user_number = false}},
      {{}, 25, {.user_number = 0, .has_user_number = false}},
  };
  for (const Case& c : cases) {
    const Expect& e = c.expect;
    // Fewer than 26 lines: the text cut after line `count`.
    std::string text = DoorSysText(c.lines, std::max(c.count, 26));
    size_t end = 0;
    for (int i = 0; i < c.count; ++i) end = text.find("\r\n", end) + 2;
    text.resize(end);
    DoorSysCaller caller;
    DoorSysProblem problem;
    ASSERT_TRUE(DoorSysFile::Parse(text, &caller, &problem)) << problem.Text();
    const UserRecord user = caller.exitInfo.user();
    EXPECT_EQ(caller.rate, e.rate) << e.name;
    EXPECT_EQ(caller.localLogon, e.local);
    EXPECT_EQ(user.name().Text(), e.name);
    EXPECT_EQ(user.name().Room(), e.name + std::string(35 - e.name.size(), '\0'));
    EXPECT_EQ(user.phone1().Room(), e.phone1 + std::string(12 - e.phone1.size(), '\0'));
    EXPECT_EQ(caller.phoneFit[0], e.fit1) << e.phone1;
    EXPECT_EQ(caller.exitInfo.userRecordNumber(), e.user_number);
    EXPECT_EQ(caller.hasUserNumber, e.has_user_number);
  }
}

TEST(DoorSysTest, PasswordLongerThanFifteenIsMarked) {
  DoorSysCaller caller;
  DoorSysProblem problem;
  ASSERT_TRUE(DoorSysFile::Parse(DoorSysText({{14, "ABCDEFGHIJKLMNOP"}}), &caller, &problem));
  EXPECT_TRUE(caller.PasswordTooLong());
  EXPECT_EQ(caller.exitInfo.user().password().Text(), "ABCDEFGHIJKLMNO");
  ASSERT_TRUE(DoorSysFile::Parse(DoorSysText({{14, "ABCDEFGHIJKLMNO"}}), &caller, &problem));
  EXPECT_FALSE(caller.PasswordTooLong());
}

TEST(DoorSysTest, UnreadableFiles) {
  std::string thirteen;
  for (int i = 0; i < 13; ++i) thirteen += "line\r\n";
  struct Case {
    std::string text;
    std::string problem;
  } cases[] = {
      {"", "DOOR.SYS: it holds 0 lines, fewer than the 14 the door needs"},
      {thirteen, "DOOR.SYS: it holds 13 lines, fewer than the 14 the door needs"},
      {DoorSysText({{2, "fast"}}),
       "DOOR.SYS line 2: not a connection rate (a whole number 0 to "
       "4294967295)"},
      {DoorSysText({{2, ""}}),
       "DOOR.SYS line 2: not a connection rate (a whole number 0 to "
       "4294967295)"},
      {DoorSysText({{2, "4294967296"}}),
       "DOOR.SYS line 2: not a connection rate (a whole number 0 "
       "to 4294967295)"},
      {DoorSysText({{2, "-2400"}}),
       "DOOR.SYS line 2: not a connection rate (a whole number 0 to "
       "4294967295)"},
      {DoorSysText({{10, "Joe\x1B[2JCaller"}}), "DOOR.SYS line 10: control byte"},
      {DoorSysText({{14, "SEC\tRET"}}), "DOOR.SYS line 14: control byte"},
      {DoorSysText({{10, std::string("Joe\0Caller", 10)}}), "DOOR.SYS line 10: control byte"},
      {DoorSysText({{26, "0"}}), "DOOR.SYS line 26: not a user record number (1 to 65536)"},
      {DoorSysText({{26, "70000"}}), "DOOR.SYS line 26: not a user record number (1 to 65536)"},
      {DoorSysText({{26, "seven"}}), "DOOR.SYS line 26: not a user record number (1 to 65536)"},
  };
  for (const Case& c : cases) {
    DoorSysCaller caller;
    DoorSysProblem problem;
    EXPECT_FALSE(DoorSysFile::Parse(c.text, &caller, &problem)) << c.problem;
    EXPECT_EQ(problem.Text(), c.problem);
  }
}

TEST(DoorSysTest, CtrlZEndsTheFileOnlyAtItsEnd) {
  DoorSysCaller caller;
  DoorSysProblem problem;
  EXPECT_TRUE(DoorSysFile::Parse(DoorSysText({}) + "\x1A", &caller, &problem)) << problem.Text();
  EXPECT_TRUE(DoorSysFile::Parse(DoorSysText({}, 52, "\n") + "\x1A\x1A", &caller, &problem));
  // The last line without an end.
  std::string text = DoorSysText({});
  text.resize(text.size() - 2);
  ASSERT_TRUE(DoorSysFile::Parse(text, &caller, &problem));
  EXPECT_EQ(caller.lines, 52);
  EXPECT_FALSE(DoorSysFile::Parse(DoorSysText({{10, "Joe\x1A"}}), &caller, &problem));
  EXPECT_EQ(problem.Text(), "DOOR.SYS line 10: control byte");
}

TEST(DoorSysTest, ReadsOnlyARegularFileWithinTheBound) {
  fakes::ScratchDir dir;
  DoorSysCaller caller;
  DoorSysProblem problem;
  dir.Write("door.sys", DoorSysText({}));
  platform::IoStatus status = DoorSysFile::Read(dir.File("DOOR.SYS"), &caller, &problem);
  EXPECT_TRUE(status.ok()) << status.Reason();
  EXPECT_TRUE(problem.reason.empty());
  EXPECT_EQ(caller.exitInfo.user().name().Text(), "Joe Caller");

  dir.Write("big.sys", DoorSysText({}) + std::string(2 << 20, 'x'));
  status = DoorSysFile::Read(dir.File("big.sys"), &caller, &problem);
  EXPECT_EQ(status.refusal, platform::Refusal::kTooLarge);

  ASSERT_EQ(mkfifo(dir.File("fifo.sys").c_str(), 0600), 0);
  status = DoorSysFile::Read(dir.File("fifo.sys"), &caller, &problem);
  EXPECT_EQ(status.refusal, platform::Refusal::kFifo);

  status = DoorSysFile::Read("/dev/zero", &caller, &problem);
  EXPECT_EQ(status.refusal, platform::Refusal::kCharacterDevice);

  status = DoorSysFile::Read(dir.File("missing.sys"), &caller, &problem);
  EXPECT_EQ(status.code, platform::kFileNotFound);

  dir.Write("short.sys", "COM1:\r\n2400\r\n");
  status = DoorSysFile::Read(dir.File("short.sys"), &caller, &problem);
  EXPECT_TRUE(status.ok());
  EXPECT_EQ(problem.Text(), "DOOR.SYS: it holds 2 lines, fewer than the 14 the door needs");
}

}  // namespace
}  // namespace bbsfiles
