#include "bbsfiles/sys_info.h"

#include "gtest/gtest.h"
#include "testing/scratch_dir.h"

namespace bbsfiles {
namespace {

TEST(SysInfoRecordTest, CallerNameByItsLengthByte) {
  struct Case {
    uint8_t length;
    // 163 is the last length that fits; 200 and 255 are both cut to it.
    size_t want;
  } cases[] = {{0, 0}, {8, 8}, {35, 35}, {163, 163}, {200, 163}, {255, 163}};
  for (const Case& c : cases) {
    SysInfoRecord record;
    for (size_t i = 5; i < SysInfoRecord::kSize; ++i) {
      record.bytes()[i] = static_cast<uint8_t>('a' + i % 26);
    }
    record.bytes()[4] = c.length;
    std::string name = record.callerName();
    ASSERT_EQ(name.size(), c.want) << int{c.length};
    if (c.want > 0) {
      EXPECT_EQ(name[0], 'a' + 5 % 26);
    }
  }
}

TEST(SysInfoFileTest, ReadsFirstRecordOrFails) {
  fakes::ScratchDir dir;
  SysInfoRecord record;
  EXPECT_EQ(SysInfoFile::Read(dir.File("sysinfo.bbs"), &record).code, platform::kFileNotFound);
  std::string bytes(168, '\0');
  bytes[4] = 3;
  bytes.replace(5, 3, "Sue");
  dir.Write("SYSINFO.BBS", bytes.substr(0, 167));
  EXPECT_EQ(SysInfoFile::Read(dir.File("sysinfo.bbs"), &record).code, platform::kShortRead);
  dir.Write("SYSINFO.BBS", bytes + "trailing");
  ASSERT_TRUE(SysInfoFile::Read(dir.File("sysinfo.bbs"), &record).ok());
  EXPECT_EQ(record.callerName(), "Sue");
}

}  // namespace
}  // namespace bbsfiles
