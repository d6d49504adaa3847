/*
 * Pins down the 58-byte layout of a directory record by setting fields and comparing either the
 * raw bytes or what the accessors return. One test builds a whole record and checks it against a
 * string put together by hand. The others take the name, phone, date and record number to their
 * limits, where clamping, cutting, padding or byte order would show.
 */
#include "verifier/callback_directory_record.h"

#include <string>

#include "bbsfiles/user_record.h"
#include "gtest/gtest.h"
#include "testing/record_fixtures.h"

namespace verifier {
namespace {

std::string Bytes(const CallbackDirectoryRecord& r) {
  // The explicit size keeps NUL bytes inside the record from ending the string early.
  return std::string(reinterpret_cast<const char*>(r.bytes().data()), r.bytes().size());
}

TEST(CallbackDirectoryRecordTest, FieldsLieAtTheirOffsets) {
  bbsfiles::UserRecord user = fakes::RandomRecord<bbsfiles::UserRecord>(7);
  user.bytes()[0] = 5;  // a short name: the room after it still travels
  CallbackDirectoryRecord record;
  record.set_phone(std::string("703-555-0142"));
  record.set_name_field(&user.bytes()[bbsfiles::UserRecord::kNameOffset]);
  platform::LocalDateTime when;
  when.year = 2024;
  when.month = 3;
  when.day = 9;
  record.set_date(when);
  record.set_userRecordNumber(0x1234);

  std::string want = "703-555-0142";
  // All 36 bytes are expected, not just the length byte and five characters, since the field is
  // copied whatever its length byte says.
  want += std::string(reinterpret_cast<const char*>(user.bytes().data()), 36);
  want += "03-09-24";
  // Low byte first. Neither byte is zero, so the literal is appended in full.
  want += "\x34\x12";
  EXPECT_EQ(Bytes(record), want);
  EXPECT_EQ(record.phone(), "703-555-0142");
  EXPECT_EQ(record.name().Text(), user.name().Text());
  EXPECT_EQ(record.name().Room(), user.name().Room());
  EXPECT_EQ(record.date(), "03-09-24");
  EXPECT_EQ(record.userRecordNumber(), 0x1234);
}

// The views in place say what the copying accessors say, a length byte
// beyond the room included.
TEST(CallbackDirectoryRecordTest, ViewsInPlaceAgreeWithTheCopies) {
  // 35 just fills the room; 36 and 255 exceed it and must both read as 35 characters.
  for (uint8_t length : {0, 5, 35, 36, 255}) {
    CallbackDirectoryRecord record = fakes::RandomRecord<CallbackDirectoryRecord>(length);
    record.bytes()[CallbackDirectoryRecord::kNameOffset] = length;
    EXPECT_EQ(record.phone_field(), record.phone());
    EXPECT_EQ(record.name_text(), record.name().Text()) << int(length);
    EXPECT_EQ(record.name_text().size(), std::min<size_t>(length, 35));
    EXPECT_EQ(record.date_field(), record.date());
  }
}

TEST(CallbackDirectoryRecordTest, PhoneIsTwelveBytesExactly) {
  CallbackDirectoryRecord record;
  // The filler makes a write past byte 11 visible in the check of byte 12.
  record.bytes().fill(0xEE);
  // The length is given because the literal holds a NUL: without it the text would stop after ten
  // characters and lose the 0x7f.
  record.set_phone(std::string("7035550142\0\x7f", 12));
  EXPECT_EQ(record.phone(), std::string("7035550142\0\x7f", 12));
  record.set_phone("555-0142-LONGER-THAN-ROOM");
  EXPECT_EQ(record.phone(), "555-0142-LON");
  EXPECT_EQ(record.bytes()[12], 0xEE);  // the name field is untouched
}

TEST(CallbackDirectoryRecordTest, DateIsMonthDayTwoDigitYear) {
  struct Case {
    int year, month, day;
    const char* want;
  } cases[] = {
      {1994, 12, 21, "12-21-94"}, {2000, 1, 1, "01-01-00"},  {2009, 7, 4, "07-04-09"},
      {2099, 10, 31, "10-31-99"}, {2100, 2, 28, "02-28-00"},
  };
  // Only year modulo 100 is stored, so 2000 and 2100 both give "00".
  for (const Case& c : cases) {
    platform::LocalDateTime when;
    when.year = c.year;
    when.month = c.month;
    when.day = c.day;
    EXPECT_EQ(DirectoryDate(when), c.want) << c.year << "-" << c.month << "-" << c.day;
  }
}

TEST(CallbackDirectoryRecordTest, UserRecordNumberIsLittleEndian) {
  struct Case {
    uint16_t value;
    uint8_t low, high;
  } cases[] = {{0, 0, 0}, {1, 1, 0}, {0x0100, 0, 1}, {65535, 0xFF, 0xFF}};
  // 0x0100 tells the byte orders apart: it must store 0, then 1.
  for (const Case& c : cases) {
    CallbackDirectoryRecord record;
    record.set_userRecordNumber(c.value);
    EXPECT_EQ(record.bytes()[56], c.low);
    EXPECT_EQ(record.bytes()[57], c.high);
    EXPECT_EQ(record.userRecordNumber(), c.value);
  }
}

}  // namespace
}  // namespace verifier
