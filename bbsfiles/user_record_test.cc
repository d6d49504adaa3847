#include "bbsfiles/user_record.h"

#include "bbsfiles/exit_info.h"
#include "gtest/gtest.h"
#include "testing/record_fixtures.h"

namespace bbsfiles {
namespace {

// A flag sits 241 bytes further on in the exit info record: A1 is byte 120 of the user and 120 +
// 241 = 361 there.
TEST(UserRecordTest, FlagMasksSitAtTheirBytes) {
  struct Case {
    const char* flag;
    int index;
    int bit;
    size_t user_byte;
    size_t exit_info_byte;
    uint8_t mask;
  } cases[] = {
      {"A1", 1, 0, 120, 361, 0x01},
      {"C5", 3, 4, 122, 363, 0x10},
      {"D8", 4, 7, 123, 364, 0x80},
  };
  for (const Case& c : cases) {
    UserRecord zero;
    zero.ChangeFlag(c.index, c.bit, /*clear=*/false);
    for (size_t i = 0; i < UserRecord::kSize; ++i)
      EXPECT_EQ(zero.bytes()[i], i == c.user_byte ? c.mask : 0) << c.flag << " byte " << i;

    ExitInfoRecord exit_info;
    // The user is a copy, so the change reaches the exit info only through set_user.
    UserRecord user = exit_info.user();
    user.ChangeFlag(c.index, c.bit, false);
    exit_info.set_user(user);
    for (size_t i = 0; i < ExitInfoRecord::kSize; ++i)
      EXPECT_EQ(exit_info.bytes()[i], i == c.exit_info_byte ? c.mask : 0) << c.flag;
  }
}

TEST(UserRecordTest, ChangeFlagTouchesOnlyItsBit) {
  for (uint32_t seed = 1; seed <= 20; ++seed) {
    const UserRecord original = fakes::RandomRecord<UserRecord>(seed);
    for (int index = 1; index <= 4; ++index) {
      for (int bit = 0; bit < 8; ++bit) {
        for (bool clear : {false, true}) {
          UserRecord changed = original;
          changed.ChangeFlag(index, bit, clear);
          const uint8_t mask = static_cast<uint8_t>(1 << bit);
          const size_t at = UserRecord::kFlagsOffset + index - 1;
          const uint8_t want = clear ? original.bytes()[at] & ~mask : original.bytes()[at] | mask;
          for (size_t i = 0; i < UserRecord::kSize; ++i)
            ASSERT_EQ(changed.bytes()[i], i == at ? want : original.bytes()[i]);
          // Doing it again changes nothing: a set flag set, a clear one cleared.
          UserRecord again = changed;
          again.ChangeFlag(index, bit, clear);
          ASSERT_EQ(again.bytes(), changed.bytes());
        }
      }
    }
  }
}

TEST(UserRecordTest, OutOfRangeFlagChangesNothing) {
  const UserRecord original = fakes::RandomRecord<UserRecord>(7);
  for (auto [index, bit] : {std::pair{0, 0}, {5, 0}, {1, -1}, {1, 8}}) {
    UserRecord changed = original;
    changed.ChangeFlag(index, bit, false);
    EXPECT_EQ(changed.bytes(), original.bytes());
  }
}

TEST(UserRecordTest, FieldsAtTheirOffsets) {
  UserRecord user = fakes::RandomRecord<UserRecord>(3);
  user.bytes()[0] = 3;
  user.bytes()[1] = 'J';
  user.bytes()[2] = 'o';
  user.bytes()[3] = 'e';
  user.bytes()[62] = 2;
  user.bytes()[63] = 'p';
  user.bytes()[64] = 'w';
  EXPECT_EQ(user.name().Text(), "Joe");
  EXPECT_EQ(user.password().Text(), "pw");
  EXPECT_EQ(user.phone1().Room(), std::string(reinterpret_cast<char*>(&user.bytes()[79]), 12));
  EXPECT_EQ(user.phone2().Room(), std::string(reinterpret_cast<char*>(&user.bytes()[92]), 12));
}

}  // namespace
}  // namespace bbsfiles
