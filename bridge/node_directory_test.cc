/*
 * Checks the trust rules on made-up status values, and opening, pinning and name lookup on real
 * scratch directories. The table test touches no files and can therefore use whatever owner and
 * group it likes; the others go by the id of the user who runs them. The messages are checked
 * along with the results, so new wording in TrustedFile has to be repeated here.
 */
#include "bridge/node_directory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "gtest/gtest.h"
#include "testing/scratch_dir.h"

namespace bridge {
namespace {

TEST(NodeDirectoryTest, OnlyTheUsersOwnFilesThatNoOneElseMayWriteAreTrusted) {
  const NodeTrust alone{1000};
  const NodeTrust with_group{1000, 50, "bbs"};
  // The rows also fix the order of the checks: owner first, then others, then group. Mode 0777 is
  // refused for its others bit even where the group is trusted, and the sticky bit in 01777
  // excuses nothing.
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
    struct stat st {};
    st.st_uid = c.owner;
    st.st_gid = c.group;
    // The file type is set as in a real status, to show that messages leave it out.
    st.st_mode = S_IFDIR | c.mode;
    std::string why;
    EXPECT_EQ(TrustedFile(st, "F", c.trust, &why), c.why.empty()) << c.why;
    // For a trusted row this expects an empty string: a reason is written only on refusal.
    EXPECT_EQ(why, c.why);
  }
}

TEST(NodeDirectoryTest, ADirectoryThatIsNotTheUsersAloneIsNotOpened) {
  testing::ScratchDir dir;
  std::string why;
  // chmod sets the bits exactly, while a mode given to mkdir is cut by the umask.
  ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
  EXPECT_EQ(NodeDirectory::Open(dir.path(), NodeTrust{getuid()}, &why), nullptr);
  EXPECT_EQ(why, dir.path() + " has mode 0777: others may write it");
  ASSERT_EQ(chmod(dir.path().c_str(), 0700), 0);
  EXPECT_EQ(NodeDirectory::Open(dir.path(), NodeTrust{getuid() + 1}, &why), nullptr);
  // rfind from position 0 tests only the beginning, because the uids that follow depend on who
  // runs the test.
  EXPECT_EQ(why.rfind(dir.path() + " belongs to uid ", 0), 0u) << why;
  // A link at the name is not followed.
  ASSERT_EQ(symlink(dir.path().c_str(), dir.File("link").c_str()), 0);
  EXPECT_EQ(NodeDirectory::Open(dir.File("link"), NodeTrust{getuid()}, &why), nullptr);
  // With O_DIRECTORY beside O_NOFOLLOW, Linux reports a link as ENOTDIR and not as ELOOP.
  EXPECT_EQ(why, dir.File("link") + ": Not a directory");
}

TEST(NodeDirectoryTest, ANameMovedAwayOrReplacedByALinkNoLongerLeadsHere) {
  testing::ScratchDir dir;
  const std::string node = dir.File("node"), moved = dir.File("moved");
  ASSERT_EQ(mkdir(node.c_str(), 0700), 0);
  std::string why;
  auto pinned = NodeDirectory::Open(node, NodeTrust{getuid()}, &why);
  ASSERT_NE(pinned, nullptr) << why;
  EXPECT_TRUE(pinned->NameLeadsHere());
  ASSERT_EQ(std::rename(node.c_str(), moved.c_str()), 0);
  EXPECT_FALSE(pinned->NameLeadsHere());
  // Even a link back to the very directory is not it: it is not followed.
  ASSERT_EQ(symlink(moved.c_str(), node.c_str()), 0);
  EXPECT_FALSE(pinned->NameLeadsHere());
  ASSERT_EQ(unlink(node.c_str()), 0);
  ASSERT_EQ(std::rename(moved.c_str(), node.c_str()), 0);
  // A rename keeps the inode, so the directory matches again once it has its old name back.
  EXPECT_TRUE(pinned->NameLeadsHere());
  // A mode changed after the start is seen.
  ASSERT_EQ(chmod(node.c_str(), 0722), 0);
  EXPECT_FALSE(pinned->Trusted(NodeTrust{getuid()}, &why));
  EXPECT_EQ(why, node + " has mode 0722: others may write it");
}

TEST(NodeDirectoryTest, NamesAreFoundInAnyLetterCaseTheExactOneFirst) {
  testing::ScratchDir dir;
  std::string why;
  auto pinned = NodeDirectory::Open(dir.path(), NodeTrust{getuid()}, &why);
  ASSERT_NE(pinned, nullptr) << why;
  EXPECT_EQ(pinned->FindName("rv.cfg"), "");
  dir.Write("RV.CFG", "");
  dir.Write("Rv.Cfg", "");
  // Neither name is exact, so byte order decides: the second letter V (0x56) sorts before v
  // (0x76).
  EXPECT_EQ(pinned->FindName("rv.cfg"), "RV.CFG");
  dir.Write("rv.cfg", "");
  // The exact name wins although it comes last in byte order.
  EXPECT_EQ(pinned->FindName("rv.cfg"), "rv.cfg");
}

}  // namespace
}  // namespace bridge
