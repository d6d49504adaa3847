/*
 * Checks the trust rules and the directory that is held open. Two table tests feed made-up
 * statuses and ACLs to TrustedFile, so they can use owners and groups that the machine need not
 * have. The other tests work on real scratch directories with the uid of the running user: they
 * open a directory, change its mode, name, ACL or entries, and ask the same object again. Messages
 * are mostly compared whole, which also pins down which rule refused.
 */
#include "bridge/node_directory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "testing/acl_bytes.h"
#include "testing/scratch_dir.h"

namespace bridge {
namespace {

TEST(NodeDirectoryTest, OnlyTheUsersOwnFilesThatNoOneElseMayWriteAreTrusted) {
  const NodeTrust alone{1000};
  const NodeTrust with_group{1000, 50, "bbs"};
  // The rows cover the owner, others and group rules in turn. A sticky bit does not excuse write
  // permission for others (01777), and a trusted group does not excuse it either (0777 with group
  // 50).
  struct Case {
    uid_t owner;
    gid_t group;
    mode_t mode;
    const NodeTrust& trust;
    std::string why;  // empty: trusted
  } cases[] = {
      {1000, 100, 0755, alone, ""},
      {1000, 100, 0700, alone, ""},
      {1001, 100, 0755, alone, "F belongs to uid 1001, not to ringhold-bridge's user (uid 1000)"},
      {0, 0, 0755, alone, "F belongs to uid 0, not to ringhold-bridge's user (uid 1000)"},
      {1000, 100, 0775, alone,
       "F has mode 0775: its group (gid 100) may write it (--group NAME trusts one group)"},
      {1000, 100, 0757, alone, "F has mode 0757: others may write it"},
      {1000, 100, 01777, alone, "F has mode 1777: others may write it"},
      {1000, 50, 0775, with_group, ""},
      {1000, 50, 02770, with_group, ""},
      {1000, 100, 0775, with_group,
       "F has mode 0775: its group (gid 100) may write it, and only group bbs is trusted"},
      {1000, 50, 0777, with_group, "F has mode 0777: others may write it"},
      {1001, 50, 0755, with_group,
       "F belongs to uid 1001, not to ringhold-bridge's user (uid 1000)"},
  };
  for (const Case& c : cases) {
    // TrustedFile reads only the owner, group and mode of the status, so the zeros in the
    // remaining fields do not matter.
    struct stat st {};
    st.st_uid = c.owner;
    st.st_gid = c.group;
    st.st_mode = S_IFDIR | c.mode;
    std::string why;
    EXPECT_EQ(TrustedFile(st, "F", c.trust, &why), c.why.empty()) << c.why;
    // A trusted file leaves the message untouched, so the fresh string must still be empty.
    EXPECT_EQ(why, c.why);
  }
}

AccessAcl Acl(const std::vector<AclEntry>& entries) {
  AccessAcl acl;
  acl.entries = entries;
  return acl;
}

// With an ACL the mode's group bits are the mask: rw for a named user shows
// as 0664 whatever the file's group may do.
TEST(NodeDirectoryTest, AnAclThatLetsAnyoneElseWriteIsNotTrusted) {
  const NodeTrust alone{1000};
  const NodeTrust with_group{1000, 50, "bbs"};
  // The named entries ask for 6, read and write, so whether they may write depends on the mask: 6
  // & 6 & 2 is 2 with mask_rw, and 6 & 4 & 2 is 0 with mask_r.
  const AclEntry owner{AclTag::kOwner, 6, 0}, others{AclTag::kOthers, 4, 0};
  const AclEntry group_reads{AclTag::kOwningGroup, 4, 0}, group_writes{AclTag::kOwningGroup, 6, 0};
  const AclEntry mask_rw{AclTag::kMask, 6, 0}, mask_r{AclTag::kMask, 4, 0};
  // The user 1000 of self is the trusted user in both NodeTrust values, while 1001 is a stranger
  // to both.
  const AclEntry rt2{AclTag::kUser, 6, 1001}, self{AclTag::kUser, 6, 1000};
  const AclEntry bbs{AclTag::kGroup, 6, 50}, users{AclTag::kGroup, 6, 100};
  // Here group is the file's own group, apart from the groups that entries name: a file of group
  // 100 may still have an entry for group 50.
  struct Case {
    gid_t group;
    std::vector<AclEntry> entries;
    const NodeTrust& trust;
    std::string why;  // empty: trusted
  } cases[] = {
      // setfacl -m u:rt2:rw on a file of the trusted group.
      {50,
       {owner, rt2, group_reads, mask_rw, others},
       with_group,
       "F has an ACL that lets uid 1001 write it"},
      {100,
       {owner, rt2, group_reads, mask_rw, others},
       alone,
       "F has an ACL that lets uid 1001 write it"},
      // The mask takes the right away again.
      {100, {owner, rt2, group_reads, mask_r, others}, alone, ""},
      // The owner named once more is still the owner.
      {100, {owner, self, group_reads, mask_rw, others}, alone, ""},
      // The mask lets the group class write, the file's group may only read.
      {100, {owner, self, group_reads, mask_rw, others}, with_group, ""},
      {100,
       {owner, group_writes, mask_rw, others},
       alone,
       "F has an ACL that lets its group (gid 100) write it (--group NAME trusts one group)"},
      {100,
       {owner, group_writes, mask_rw, others},
       with_group,
       "F has an ACL that lets its group (gid 100) write it, and only group bbs is trusted"},
      {50, {owner, group_writes, mask_rw, others}, with_group, ""},
      {100, {owner, bbs, group_reads, mask_rw, others}, with_group, ""},
      {100,
       {owner, bbs, group_reads, mask_rw, others},
       alone,
       "F has an ACL that lets gid 50 write it (--group NAME trusts one group)"},
      {50,
       {owner, users, group_reads, mask_rw, others},
       with_group,
       "F has an ACL that lets gid 100 write it, and only group bbs is trusted"},
  };
  for (const Case& c : cases) {
    struct stat st {};
    st.st_uid = 1000;
    st.st_gid = c.group;
    // The same mode for every row, with the group write bit set. Rows without a group that writes
    // must pass all the same, so the test fails if that bit is consulted while there is an ACL.
    st.st_mode = S_IFREG | 0664;
    std::string why;
    EXPECT_EQ(TrustedFile(st, Acl(c.entries), "F", c.trust, &why), c.why.empty()) << c.why;
    EXPECT_EQ(why, c.why);
  }
}

TEST(NodeDirectoryTest, ASymbolicLinkIsNeverTrustedAndSaysSo) {
  struct stat st {};
  st.st_uid = 1000;
  st.st_mode = S_IFLNK | 0777;
  std::string why;
  // The owner is right, but mode 0777 would also be refused for others. The message expected below
  // shows that the link is tested first.
  EXPECT_FALSE(TrustedFile(st, "F", NodeTrust{1000}, &why));
  EXPECT_EQ(why, "F is a symbolic link, which ringhold-bridge does not follow");

  fakes::ScratchDir dir;
  dir.Write("real.cfg", "");
  // The link leads to a plain file beside it, so it is refused for being a link and not for what
  // it leads to.
  ASSERT_EQ(symlink(dir.File("real.cfg").c_str(), dir.File("rv.cfg").c_str()), 0);
  auto pinned = NodeDirectory::Open(dir.path(), NodeTrust{getuid()}, &why);
  // The directory itself can be opened: a link among its entries matters only when that entry is
  // asked about.
  ASSERT_NE(pinned, nullptr) << why;
  EXPECT_FALSE(pinned->EntryTrusted("rv.cfg", NodeTrust{getuid()}, &why));
  EXPECT_EQ(why, dir.File("rv.cfg") + " is a symbolic link, which ringhold-bridge does not follow");
}

// An ACL that lets uid 1001 write the file.
const std::vector<AclEntry> kAnotherUserWrites = {{AclTag::kOwner, 7, 0},
                                                  {AclTag::kUser, 6, 1001},
                                                  {AclTag::kOwningGroup, 5, 0},
                                                  {AclTag::kMask, 7, 0},
                                                  {AclTag::kOthers, 5, 0}};

TEST(NodeDirectoryTest, TheAclOfTheDirectoryAndItsSettingsFileIsReadFromThemOpened) {
  fakes::ScratchDir dir;
  const std::string node = dir.File("node");
  ASSERT_EQ(mkdir(node.c_str(), 0755), 0);
  // The umask may take bits away from the mode given to mkdir; chmod sets exactly 0755.
  ASSERT_EQ(chmod(node.c_str(), 0755), 0);
  const std::string cfg = node + "/rv.cfg";
  { std::ofstream(cfg) << "DEVICE /dev/ttyS0\r\n"; }
  ASSERT_EQ(chmod(cfg.c_str(), 0644), 0);
  const NodeTrust trust{getuid()};
  std::string why;
  auto pinned = NodeDirectory::Open(node, trust, &why);
  ASSERT_NE(pinned, nullptr) << why;
  // The good state is checked first, so the refusals below can come only from the ACLs set in
  // between.
  ASSERT_TRUE(pinned->EntryTrusted("rv.cfg", trust, &why)) << why;

  if (!fakes::SetAccessAcl(cfg, kAnotherUserWrites))
    GTEST_SKIP() << dir.path() << ": its file system keeps no ACLs";
  EXPECT_FALSE(pinned->EntryTrusted("rv.cfg", trust, &why));
  // Mask 7 shows as group write permission in the mode. Judged by the mode alone, the file would
  // be refused with a message about its group; naming uid 1001 proves that the entries were read.
  EXPECT_EQ(why, cfg + " has an ACL that lets uid 1001 write it");

  ASSERT_TRUE(fakes::SetAccessAcl(node, kAnotherUserWrites));
  EXPECT_FALSE(pinned->Trusted(trust, &why));  // seen after the start too
  EXPECT_EQ(why, node + " has an ACL that lets uid 1001 write it");
  // The held directory and a new one opened by path get the same answer, as both go through
  // TrustedOpenFile.
  EXPECT_EQ(NodeDirectory::Open(node, trust, &why), nullptr);
  EXPECT_EQ(why, node + " has an ACL that lets uid 1001 write it");
}

TEST(NodeDirectoryTest, ADirectoryThatIsNotTheUsersAloneIsNotOpened) {
  fakes::ScratchDir dir;
  std::string why;
  // Mode 0777 lets the group write as well, but the rule for others comes first and gives the
  // message.
  ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
  EXPECT_EQ(NodeDirectory::Open(dir.path(), NodeTrust{getuid()}, &why), nullptr);
  EXPECT_EQ(why, dir.path() + " has mode 0777: others may write it");
  ASSERT_EQ(chmod(dir.path().c_str(), 0700), 0);
  // Any uid other than the real owner will do. The real one differs between machines, so only the
  // start of the message is compared.
  EXPECT_EQ(NodeDirectory::Open(dir.path(), NodeTrust{getuid() + 1}, &why), nullptr);
  EXPECT_EQ(why.rfind(dir.path() + " belongs to uid ", 0), 0u) << why;
  // A link at the name is not followed.
  ASSERT_EQ(symlink(dir.path().c_str(), dir.File("link").c_str()), 0);
  // The link leads to a directory that would pass by now, with mode 0700 and the right owner. With
  // O_DIRECTORY and O_NOFOLLOW together, Linux reports a link as not being a directory.
  EXPECT_EQ(NodeDirectory::Open(dir.File("link"), NodeTrust{getuid()}, &why), nullptr);
  EXPECT_EQ(why, dir.File("link") + ": Not a directory");
}

TEST(NodeDirectoryTest, ANameMovedAwayOrReplacedByALinkNoLongerLeadsHere) {
  fakes::ScratchDir dir;
  const std::string node = dir.File("node"), moved = dir.File("moved");
  ASSERT_EQ(mkdir(node.c_str(), 0700), 0);
  std::string why;
  auto pinned = NodeDirectory::Open(node, NodeTrust{getuid()}, &why);
  ASSERT_NE(pinned, nullptr) << why;
  EXPECT_TRUE(pinned->NameLeadsHere());
  ASSERT_EQ(std::rename(node.c_str(), moved.c_str()), 0);
  // The path now leads nowhere, so fstatat fails and the answer is false.
  EXPECT_FALSE(pinned->NameLeadsHere());
  // Even a link back to the very directory is not it: it is not followed.
  ASSERT_EQ(symlink(moved.c_str(), node.c_str()), 0);
  EXPECT_FALSE(pinned->NameLeadsHere());
  // The link has to go first, to free the name for the directory.
  ASSERT_EQ(unlink(node.c_str()), 0);
  ASSERT_EQ(std::rename(moved.c_str(), node.c_str()), 0);
  // The answer is worked out anew on each call, so putting the directory back makes it true again.
  EXPECT_TRUE(pinned->NameLeadsHere());
  // A mode changed after the start is seen.
  ASSERT_EQ(chmod(node.c_str(), 0722), 0);
  // The same object that passed when opened now refuses: 0722 has the write bit for others, 02,
  // which is reported before the group's 020.
  EXPECT_FALSE(pinned->Trusted(NodeTrust{getuid()}, &why));
  EXPECT_EQ(why, node + " has mode 0722: others may write it");
}

TEST(NodeDirectoryTest, NamesAreFoundInAnyLetterCaseTheExactOneFirst) {
  fakes::ScratchDir dir;
  std::string why;
  auto pinned = NodeDirectory::Open(dir.path(), NodeTrust{getuid()}, &why);
  ASSERT_NE(pinned, nullptr) << why;
  // An empty string means that no entry matches; the directory is still empty here.
  EXPECT_EQ(pinned->FindName("rv.cfg"), "");
  dir.Write("RV.CFG", "");
  dir.Write("Rv.Cfg", "");
  // Both names match when case is folded. They first differ in the second letter, and "V" (0x56)
  // comes before "v" (0x76) in byte order.
  EXPECT_EQ(pinned->FindName("rv.cfg"), "RV.CFG");
  dir.Write("rv.cfg", "");
  // The exact name wins although it is last of the three in byte order.
  EXPECT_EQ(pinned->FindName("rv.cfg"), "rv.cfg");
}

}  // namespace
}  // namespace bridge
