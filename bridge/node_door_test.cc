/*
 * Checks what ReadNodeDoor makes of a node's rv.cfg, with real files in a scratch directory. The
 * Read helper pins the directory with NodeDirectory::Open and then reads from the pinned one,
 * trusting the user who runs the test. Accepted files are compared by device path and refused ones
 * by the whole text of the reason, so rewording a message breaks these tests.
 */
#include "bridge/node_door.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "gtest/gtest.h"
#include "testing/acl_bytes.h"
#include "testing/scratch_dir.h"

namespace bridge {
namespace {

// Both steps write to the same `why`, so the reason comes from whichever of them failed.
bool Read(const fakes::ScratchDir& dir, NodeDoor* door, std::string* why) {
  const NodeTrust trust{getuid()};
  auto pinned = NodeDirectory::Open(dir.path(), trust, why);
  return pinned != nullptr && ReadNodeDoor(*pinned, trust, door, why);
}

// An empty DEVICE does not override PORT, so the third row still gives /dev/ttyS1. In the last row
// the line that starts with % is passed over, and /dev/ttyS9 is not taken.
TEST(NodeDoorTest, TheDeviceIsTheDoorsOwn) {
  struct Case {
    std::string rv_cfg;
    std::string device;  // "@" stands for the node directory
  } cases[] = {
      {"DEVICE /dev/ttyUSB0\r\n", "/dev/ttyUSB0"},
      {"PORT 2\r\n", "/dev/ttyS2"},
      {"PORT 1\r\nDEVICE \r\n", "/dev/ttyS1"},
      {"device modem\r\n", "@/modem"},  // keywords in any case; relative to the node
      {"% DEVICE /dev/ttyS9\r\nDEVICE /dev/ttyACM0\r\n", "/dev/ttyACM0"},
  };
  for (const Case& c : cases) {
    fakes::ScratchDir dir;
    dir.Write("rv.cfg", c.rv_cfg);
    NodeDoor door;
    std::string why;
    ASSERT_TRUE(Read(dir, &door, &why)) << c.rv_cfg << why;
    // For "@/modem" substr(1) is "/modem", which is added to the scratch directory's path.
    const std::string expected = c.device[0] == '@' ? dir.path() + c.device.substr(1) : c.device;
    EXPECT_EQ(door.device, expected) << c.rv_cfg;
  }
}

TEST(NodeDoorTest, TheSettingsFileIsFoundInAnyLetterCase) {
  fakes::ScratchDir dir;
  dir.Write("RV.CFG", "DEVICE /dev/ttyUSB1\r\n");
  NodeDoor door;
  std::string why;
  ASSERT_TRUE(Read(dir, &door, &why)) << why;
  EXPECT_EQ(door.device, "/dev/ttyUSB1");
}

TEST(NodeDoorTest, WhatCannotBeHandedOverIsRefusedWithTheReason) {
  fakes::ScratchDir dir;
  NodeDoor door;
  std::string why;
  // The directory is still empty here. The reason names the file in lower case, although any
  // letter case would have been found.
  EXPECT_FALSE(Read(dir, &door, &why));
  EXPECT_EQ(why, dir.File("rv.cfg") + " cannot be read (No such file or directory)");

  dir.Write("rv.cfg", "DEVICE rfc2217://127.0.0.1:7000\r\n");
  EXPECT_FALSE(Read(dir, &door, &why));
  EXPECT_EQ(why,
            "DEVICE rfc2217://127.0.0.1:7000 is not a device path: only a serial device that "
            "the emulator holds can be handed over");

  // mkfifo fails with EEXIST when the name is taken, so the file of the step before has to go
  // first.
  std::remove(dir.File("rv.cfg").c_str());
  ASSERT_EQ(mkfifo(dir.File("rv.cfg").c_str(), 0600), 0);  // must not wait for a writer
  EXPECT_FALSE(Read(dir, &door, &why));
  EXPECT_EQ(why, dir.File("rv.cfg") + " is not a plain file");

  std::remove(dir.File("rv.cfg").c_str());
  dir.Write("real.cfg", "DEVICE /dev/ttyUSB0\r\n");
  // The link's target would be accepted under its own name, so the refusal comes from the link
  // alone.
  ASSERT_EQ(symlink(dir.File("real.cfg").c_str(), dir.File("rv.cfg").c_str()), 0);
  EXPECT_FALSE(Read(dir, &door, &why));
  EXPECT_EQ(why, dir.File("rv.cfg") + " is a symbolic link, which ringhold-bridge does not follow");
}

TEST(NodeDoorTest, ASettingsFileOthersMayWriteIsRefused) {
  // Who may write rv.cfg chooses the device the bridge stops a holder of,
  // and the files the door reads and writes as the bridge's user.
  fakes::ScratchDir dir;
  dir.Write("rv.cfg", "DEVICE /dev/ttyUSB0\r\n");
  NodeDoor door;
  std::string why;
  // In 0646 the group may only read and others may read and write, which is why the reason speaks
  // of others.
  ASSERT_EQ(chmod(dir.File("rv.cfg").c_str(), 0646), 0);
  EXPECT_FALSE(Read(dir, &door, &why));
  EXPECT_EQ(why, dir.File("rv.cfg") + " has mode 0646: others may write it");
  // The content is unchanged: taking the write permission away is enough for the file to be
  // accepted.
  ASSERT_EQ(chmod(dir.File("rv.cfg").c_str(), 0600), 0);
  EXPECT_TRUE(Read(dir, &door, &why)) << why;

  // setfacl -m g:50:rw: the mode shows 0660, as the mask.
  if (!fakes::SetAccessAcl(dir.File("rv.cfg"), {{AclTag::kOwner, 6, 0},
                                                {AclTag::kOwningGroup, 0, 0},
                                                {AclTag::kGroup, 6, 50},
                                                {AclTag::kMask, 6, 0},
                                                {AclTag::kOthers, 0, 0}}))
    GTEST_SKIP() << dir.path() << ": its file system keeps no ACLs";
  // The owning group has no permission in this ACL. The write access comes from the entry for gid
  // 50, whose 6 passes the mask of 6 whole.
  EXPECT_FALSE(Read(dir, &door, &why));
  EXPECT_EQ(why, dir.File("rv.cfg") +
                     " has an ACL that lets gid 50 write it (--group NAME trusts one group)");
}

}  // namespace
}  // namespace bridge
