#include "bbsfiles/door_sys.h"

#include <sys/stat.h>

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "testing/scratch_dir.h"

namespace bbsfiles {
namespace {

// A DOOR.SYS of `count` lines (at least 26), the used ones as given and the
// others filler, joined with `end`.
std::string DoorSys(std::vector<std::pair<int, std::string>> lines, int count = 52,
                    const std::string& end = "\r\n") {
  std::vector<std::string> text(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) text[static_cast<size_t>(i)] = "x" + std::to_string(i + 1);
  const std::vector<std::pair<int, std::string>> caller = {
      {1, "COM1:"},         {2, "2400"},    {10, "Joe Caller"}, {12, "703-555-0142"},
      {13, "202-555-9876"}, {14, "SECRET"}, {26, "8"}};
  for (const auto& [number, value] : caller)
    if (number <= count) text[static_cast<size_t>(number - 1)] = value;
  for (const auto& [number, value] : lines) text[static_cast<size_t>(number - 1)] = value;
  std::string joined;
  for (const std::string& line : text) joined += line + end;
  return joined;
}

std::string Counted(const UserRecord& user, size_t offset, size_t room) {
  return std::string(reinterpret_cast<const char*>(user.bytes().data() + offset), room + 1);
}

std::string Filled(const std::string& text, size_t room) {
  return std::string(1, static_cast<char>(text.size())) + text +
         std::string(room - text.size(), '\0');
}

TEST(DoorSysTest, TakesWhatExitInfoWouldHoldFromEveryLineEnd) {
  for (const std::string end : {"\r\n", "\n", "\r"}) {
    for (int count : {52, 31}) {
      DoorSysCaller caller;
      DoorSysProblem problem;
      ASSERT_TRUE(DoorSysFile::Parse(DoorSys({}, count, end), &caller, &problem)) << problem.Text();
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
  struct Case {
    std::vector<std::pair<int, std::string>> lines;
    int count;
    uint32_t rate;
    bool local;
    std::string name;
    std::string phone1;
    PhoneFit fit1;
    uint16_t user_number;
    bool has_user_number;
  } cases[] = {
      {{{1, "COM0:"}, {2, "9600"}},
       52,
       0,
       true,
       "Joe Caller",
       "703-555-0142",
       PhoneFit::kAsWritten,
       7,
       true},
      {{{1, "com0:"}}, 52, 0, true, "Joe Caller", "703-555-0142", PhoneFit::kAsWritten, 7, true},
      {{{2, "115200"}},
       52,
       115200,
       false,
       "Joe Caller",
       "703-555-0142",
       PhoneFit::kAsWritten,
       7,
       true},
      {{{2, "4294967295"}},
       52,
       4294967295u,
       false,
       "Joe Caller",
       "703-555-0142",
       PhoneFit::kAsWritten,
       7,
       true},
      {{{10, "Joe Caller   "}, {12, "7035550142  "}},
       52,
       2400,
       false,
       "Joe Caller",
       "7035550142",
       PhoneFit::kAsWritten,
       7,
       true},
      {{{10, std::string(40, 'N')}},
       52,
       2400,
       false,
       std::string(35, 'N'),
       "703-555-0142",
       PhoneFit::kAsWritten,
       7,
       true},
      {{{12, "+1 703 555 0142"}},
       52,
       2400,
       false,
       "Joe Caller",
       "7035550142",
       PhoneFit::kDialable,
       7,
       true},
      {{{12, "(703) 555-0142"}},
       52,
       2400,
       false,
       "Joe Caller",
       "7035550142",
       PhoneFit::kDialable,
       7,
       true},
      {{{12, "+44 20 7946 0958 99"}},
       52,
       2400,
       false,
       "Joe Caller",
       "+44 20 7946 ",
       PhoneFit::kTooLong,
       7,
       true},
      {{{26, "1"}}, 52, 2400, false, "Joe Caller", "703-555-0142", PhoneFit::kAsWritten, 0, true},
      {{{26, "65536"}},
       52,
       2400,
       false,
       "Joe Caller",
       "703-555-0142",
       PhoneFit::kAsWritten,
       65535,
       true},
      {{}, 14, 2400, false, "Joe Caller", "703-555-0142", PhoneFit::kAsWritten, 0, false},
      {{}, 25, 2400, false, "Joe Caller", "703-555-0142", PhoneFit::kAsWritten, 0, false},
  };
  for (const Case& c : cases) {
    DoorSysCaller caller;
    DoorSysProblem problem;
    const std::string text = DoorSys(c.lines, c.count < 26 ? 26 : c.count).substr(0);
    // Fewer than 26 lines: the text cut after line `count`.
    std::string cut = text;
    if (c.count < 26) {
      size_t pos = 0;
      for (int i = 0; i < c.count; ++i) pos = cut.find("\r\n", pos) + 2;
      cut.resize(pos);
    }
    ASSERT_TRUE(DoorSysFile::Parse(cut, &caller, &problem)) << problem.Text();
    const UserRecord user = caller.exitInfo.user();
    EXPECT_EQ(caller.rate, c.rate) << c.name;
    EXPECT_EQ(caller.localLogon, c.local);
    EXPECT_EQ(user.name().Text(), c.name);
    EXPECT_EQ(user.name().Room(), c.name + std::string(35 - c.name.size(), '\0'));
    EXPECT_EQ(user.phone1().Room(), c.phone1 + std::string(12 - c.phone1.size(), '\0'));
    EXPECT_EQ(caller.phoneFit[0], c.fit1) << c.phone1;
    EXPECT_EQ(caller.exitInfo.userRecordNumber(), c.user_number);
    EXPECT_EQ(caller.hasUserNumber, c.has_user_number);
  }
}

TEST(DoorSysTest, PasswordLongerThanFifteenIsMarked) {
  DoorSysCaller caller;
  DoorSysProblem problem;
  ASSERT_TRUE(DoorSysFile::Parse(DoorSys({{14, "ABCDEFGHIJKLMNOP"}}), &caller, &problem));
  EXPECT_TRUE(caller.PasswordTooLong());
  EXPECT_EQ(caller.exitInfo.user().password().Text(), "ABCDEFGHIJKLMNO");
  ASSERT_TRUE(DoorSysFile::Parse(DoorSys({{14, "ABCDEFGHIJKLMNO"}}), &caller, &problem));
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
      {DoorSys({{2, "fast"}}),
       "DOOR.SYS line 2: not a connection rate (a whole number 0 to "
       "4294967295)"},
      {DoorSys({{2, ""}}),
       "DOOR.SYS line 2: not a connection rate (a whole number 0 to "
       "4294967295)"},
      {DoorSys({{2, "4294967296"}}),
       "DOOR.SYS line 2: not a connection rate (a whole number 0 "
       "to 4294967295)"},
      {DoorSys({{2, "-2400"}}),
       "DOOR.SYS line 2: not a connection rate (a whole number 0 to "
       "4294967295)"},
      {DoorSys({{10, "Joe\x1B[2JCaller"}}), "DOOR.SYS line 10: control byte"},
      {DoorSys({{14, "SEC\tRET"}}), "DOOR.SYS line 14: control byte"},
      {DoorSys({{10, std::string("Joe\0Caller", 10)}}), "DOOR.SYS line 10: control byte"},
      {DoorSys({{26, "0"}}), "DOOR.SYS line 26: not a user record number (1 to 65536)"},
      {DoorSys({{26, "70000"}}), "DOOR.SYS line 26: not a user record number (1 to 65536)"},
      {DoorSys({{26, "seven"}}), "DOOR.SYS line 26: not a user record number (1 to 65536)"},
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
  EXPECT_TRUE(DoorSysFile::Parse(DoorSys({}) + "\x1A", &caller, &problem)) << problem.Text();
  EXPECT_TRUE(DoorSysFile::Parse(DoorSys({}, 52, "\n") + "\x1A\x1A", &caller, &problem));
  // The last line without an end.
  std::string text = DoorSys({});
  text.resize(text.size() - 2);
  ASSERT_TRUE(DoorSysFile::Parse(text, &caller, &problem));
  EXPECT_EQ(caller.lines, 52);
  EXPECT_FALSE(DoorSysFile::Parse(DoorSys({{10, "Joe\x1A"}}), &caller, &problem));
  EXPECT_EQ(problem.Text(), "DOOR.SYS line 10: control byte");
}

TEST(DoorSysTest, ReadsOnlyARegularFileWithinTheBound) {
  platform::ScratchDir dir;
  DoorSysCaller caller;
  DoorSysProblem problem;
  dir.Write("door.sys", DoorSys({}));
  platform::IoStatus status = DoorSysFile::Read(dir.File("DOOR.SYS"), &caller, &problem);
  EXPECT_TRUE(status.ok()) << status.Reason();
  EXPECT_TRUE(problem.reason.empty());
  EXPECT_EQ(caller.exitInfo.user().name().Text(), "Joe Caller");

  dir.Write("big.sys", DoorSys({}) + std::string(2 << 20, 'x'));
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
