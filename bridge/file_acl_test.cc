/*
 * Checks the ACL code in three steps: bytes to entries, entries to writers, and the whole path
 * from a real file's descriptor. The first two work on bytes built in memory and need no file
 * system support. The last sets an ACL on a scratch file and is skipped where that cannot be done.
 */
#include "bridge/file_acl.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "testing/acl_bytes.h"
#include "testing/scratch_dir.h"

namespace bridge {
namespace {

using fakes::AclBytes;

constexpr AclTag kOwner = AclTag::kOwner, kUser = AclTag::kUser,
                 kOwningGroup = AclTag::kOwningGroup, kGroup = AclTag::kGroup,
                 kMask = AclTag::kMask, kOthers = AclTag::kOthers;
constexpr uint32_t kNoId = 0xFFFFFFFF;  // as the kernel keeps the entries that name no one

// rw-r----- with user 1001 given rw and the mask `mask`.
std::vector<AclEntry> NamedUser(uint16_t mask) {
  return {{kOwner, 6, kNoId},
          {kUser, 6, 1001},
          {kOwningGroup, 4, kNoId},
          {kMask, mask, kNoId},
          {kOthers, 0, kNoId}};
}

TEST(FileAclTest, TheAttributeIsReadFieldByFieldLittleEndian) {
  AccessAcl acl;
  // The id has four different bytes, so one read in the wrong order would come out as 0x04030201.
  ASSERT_TRUE(ParseAccessAcl(AclBytes({{kOwner, 7, kNoId}, {kUser, 6, 0x01020304}}), &acl));
  ASSERT_EQ(acl.entries.size(), 2u);
  EXPECT_EQ(acl.entries[1].tag, AclTag::kUser);
  EXPECT_EQ(acl.entries[1].permissions, 6);
  EXPECT_EQ(acl.entries[1].id, 0x01020304u);
  // The ACL still holds the two entries from above, so this also shows that parsing empties it
  // first.
  EXPECT_TRUE(ParseAccessAcl(AclBytes({}), &acl));
  EXPECT_TRUE(acl.entries.empty());

  const std::string good = AclBytes({{kOwner, 7, kNoId}});
  // In order: no bytes, a header cut short, an entry one byte short, version 1, version 2 with its
  // bytes reversed, and an unknown tag after a good entry. The last one has already stored an
  // entry when it fails, so it is the case that needs the clearing on failure.
  for (const std::string& bad :
       {std::string(), good.substr(0, 3), good.substr(0, good.size() - 1),
        AclBytes({{kOwner, 7, 0}}, 1), AclBytes({{kOwner, 7, 0}}, 0x02000000),
        AclBytes({{kOwner, 7, 0}, {static_cast<AclTag>(0x40), 7, 0}})}) {
    EXPECT_FALSE(ParseAccessAcl(bad, &acl)) << bad.size();
    EXPECT_TRUE(acl.entries.empty());
  }
}

TEST(FileAclTest, WritersAreTheEntriesThatMayWriteAfterTheMask) {
  struct Case {
    std::vector<AclEntry> entries;
    std::vector<std::pair<AclTag, uint32_t>> writers;
  } cases[] = {
      {NamedUser(6), {{AclTag::kUser, 1001}}},
      {NamedUser(4), {}},  // masked away: setfacl -m m::r
      {{{kOwner, 6, 0}, {kOwningGroup, 6, 0}, {kOthers, 4, 0}}, {{AclTag::kOwningGroup, 0}}},
      {{{kOwner, 6, 0},
        {kOwningGroup, 6, 0},
        {kGroup, 2, 50},
        {kGroup, 5, 60},
        {kMask, 7, 0},
        {kOthers, 0, 0}},
       {{AclTag::kOwningGroup, 0}, {AclTag::kGroup, 50}}},
      // The owner's and others' rights are the mode's to show.
      {{{kOwner, 7, 0}, {kOwningGroup, 4, 0}, {kMask, 4, 0}, {kOthers, 7, 0}}, {}},
  };
  // The entries go through the byte form and back, so parsing and masking are tested together.
  // Writers are compared in order, which is the order of the entries.
  for (const Case& c : cases) {
    AccessAcl acl;
    ASSERT_TRUE(ParseAccessAcl(AclBytes(c.entries), &acl));
    std::vector<std::pair<AclTag, uint32_t>> writers;
    for (const AclWriter& w : AclWriters(acl)) writers.emplace_back(w.tag, w.id);
    EXPECT_EQ(writers, c.writers) << c.entries.size();
  }
}

TEST(FileAclTest, TheAclIsReadFromTheOpenFile) {
  fakes::ScratchDir dir;
  dir.Write("rv.cfg", "DEVICE /dev/ttyS0\r\n");
  // Opened before the ACL is set and the file renamed: both reads below use this one descriptor.
  const int fd = open(dir.File("rv.cfg").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  AccessAcl acl;
  std::string why;
  EXPECT_TRUE(ReadAccessAcl(fd, &acl, &why)) << why;
  EXPECT_TRUE(acl.entries.empty());  // none beyond the mode
  if (!fakes::SetAccessAcl(dir.File("rv.cfg"), NamedUser(6))) {
    close(fd);
    GTEST_SKIP() << dir.path() << ": its file system keeps no ACLs";
  }
  // The name moved away: the descriptor still leads to the file.
  ASSERT_EQ(rename(dir.File("rv.cfg").c_str(), dir.File("moved").c_str()), 0);
  EXPECT_TRUE(ReadAccessAcl(fd, &acl, &why)) << why;
  ASSERT_EQ(acl.entries.size(), 5u);
  // Only user 1001 counts: the owner's 6 is not listed, and the file's group has 4, which lacks
  // the write bit.
  EXPECT_EQ(AclWriters(acl).size(), 1u);
  close(fd);
}

}  // namespace
}  // namespace bridge
