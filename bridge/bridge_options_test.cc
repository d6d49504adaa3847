/*
 * Turns sample command lines and configuration text into options, and checks either the resolved
 * result or the exact wording of the refusal. The parser consults the real file system, PATH, the
 * current directory and the group names of the system, so the tests build doors, directories and
 * links in a scratch directory and pass those paths in. The current directory and PATH belong to
 * the whole process, so the test that changes them has to put them back.
 */
#include "bridge/bridge_options.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "testing/scratch_dir.h"

namespace bridge {
namespace {

TEST(BridgeOptionsTest, ConfigurationNamesOneNodeDirectoryALine) {
  std::vector<std::string> dirs;
  std::string why;
  // The sample holds an empty line, blanks on both sides of a name, a CR before the newline, an
  // indented comment and a last line with no newline. The blank inside "node 2" is part of the
  // name and stays.
  ASSERT_TRUE(
      ReadBridgeConfig("# nodes of the board\n/srv/bbs/node1\n\n  /srv/bbs/node 2  \r\n"
                       "   # /srv/bbs/old\n/srv/bbs/node3",
                       "bridge.conf", &dirs, &why))
      << why;
  EXPECT_EQ(dirs,
            (std::vector<std::string>{"/srv/bbs/node1", "/srv/bbs/node 2", "/srv/bbs/node3"}));
  dirs.clear();
  EXPECT_FALSE(ReadBridgeConfig("/srv/a\nnode2\n", "bridge.conf", &dirs, &why));
  EXPECT_EQ(why, "bridge.conf line 2: \"node2\" is not an absolute directory name");
}

TEST(BridgeOptionsTest, DirectoriesAreResolvedOnceEach) {
  fakes::ScratchDir dir;
  ASSERT_EQ(mkdir(dir.File("node1").c_str(), 0755), 0);
  ASSERT_EQ(symlink(dir.File("node1").c_str(), dir.File("link").c_str()), 0);
  dir.Write("door", "#!/bin/sh\n");
  ASSERT_EQ(chmod(dir.File("door").c_str(), 0755), 0);
  // The configuration reaches node1 through the link, so the last call below meets one directory
  // under two spellings.
  dir.Write("bridge.conf", dir.File("link") + "\n");
  BridgeOptions options;
  std::string why;
  ASSERT_EQ(
      ParseBridgeArguments({"--ringhold", dir.File("door"), dir.File("node1")}, &options, &why),
      BridgeCommand::kRun)
      << why;
  EXPECT_EQ(options.dirs, std::vector<std::string>{dir.File("node1")});
  EXPECT_EQ(options.ringhold, dir.File("door"));
  EXPECT_EQ(options.group, "");

  // Group 0 is "root" on every Linux system.
  ASSERT_EQ(
      ParseBridgeArguments({"--group", "root", "--ringhold", dir.File("door"), dir.File("node1")},
                           &options, &why),
      BridgeCommand::kRun)
      << why;
  // This call was given the options that the first one had filled with node1. It accepts node1
  // again, so what is left from an earlier call does not count as a duplicate.
  EXPECT_EQ(options.group, "root");
  EXPECT_EQ(options.group_id, 0u);

  EXPECT_EQ(ParseBridgeArguments({"--ringhold", dir.File("door"), "--config",
                                  dir.File("bridge.conf"), dir.File("node1")},
                                 &options, &why),
            BridgeCommand::kError);
  // The message quotes the name as the configuration wrote it, not the path it resolves to.
  EXPECT_EQ(why, "node directory " + dir.File("link") + " is named twice");
}

// The door runs in the node's directory: a relative name given on the
// command line must still name the same program there.
TEST(BridgeOptionsTest, TheDoorIsFoundFromAnyDirectory) {
  fakes::ScratchDir dir;
  ASSERT_EQ(mkdir(dir.File("node").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(dir.File("bin").c_str(), 0755), 0);
  dir.Write("bin/door", "#!/bin/sh\n");
  ASSERT_EQ(chmod(dir.File("bin/door").c_str(), 0755), 0);
  char before[4096];
  ASSERT_NE(getcwd(before, sizeof before), nullptr);
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  const char* path = getenv("PATH");
  const std::string saved_path = path != nullptr ? path : "";
  // The first entry does not exist, so the search for a bare name has to go on to the second.
  setenv("PATH", ("/nonexistent:" + dir.File("bin")).c_str(), 1);
  BridgeOptions relative, bare;
  std::string why;
  const BridgeCommand by_path =
      ParseBridgeArguments({"--ringhold", "bin/door", "node"}, &relative, &why);
  const BridgeCommand by_name = ParseBridgeArguments({"--ringhold", "door", "node"}, &bare, &why);
  // Restored before the results are checked: a failing ASSERT returns from the test, and later
  // tests would run with this PATH and directory.
  setenv("PATH", saved_path.c_str(), 1);
  ASSERT_EQ(chdir(before), 0);
  ASSERT_EQ(by_path, BridgeCommand::kRun) << why;
  ASSERT_EQ(by_name, BridgeCommand::kRun) << why;
  EXPECT_EQ(relative.ringhold, dir.File("bin/door"));
  EXPECT_EQ(bare.ringhold, dir.File("bin/door"));
  EXPECT_EQ(relative.dirs, std::vector<std::string>{dir.File("node")});
}

TEST(BridgeOptionsTest, MistakesAreNamed) {
  fakes::ScratchDir dir;
  dir.Write("door", "#!/bin/sh\n");
  dir.Write("plain", "");
  // Only the door gets the execute bit. The empty file serves twice, as a node directory that is
  // not one and as a door that cannot be run.
  ASSERT_EQ(chmod(dir.File("door").c_str(), 0755), 0);
  const std::string door = dir.File("door");
  struct Case {
    std::vector<std::string> args;
    std::string why;
  } cases[] = {
      {{"--ringhold", door}, "no node directory given"},
      {{"--ringhold"}, "--ringhold needs a value"},
      {{"--ringhold", door, "--group"}, "--group needs a value"},
      {{"--ringhold", door, "--group", "no-such-ringhold-group", dir.path()},
       "--group no-such-ringhold-group: no such group"},
      {{"--config"}, "--config needs a value"},
      {{"--frobnicate", dir.path()}, "unknown option --frobnicate"},
      {{"--ringhold", door, dir.File("none")},
       "node directory " + dir.File("none") + ": No such file or directory"},
      {{"--ringhold", door, dir.File("plain")},
       "node directory " + dir.File("plain") + ": not a directory"},
      {{"--ringhold", dir.File("plain"), dir.path()},
       "the door " + dir.File("plain") + " cannot be run: Permission denied"},
      {{"--ringhold", door, "--config", dir.File("none.conf")},
       dir.File("none.conf") + ": No such file or directory"},
      {{"--ringhold", door, "--config", dir.path()}, dir.path() + ": not a plain file"},
      {{"--ringhold", "no-such-ringhold-door", dir.path()},
       "the door no-such-ringhold-door is not found on PATH"},
  };
  for (const Case& c : cases) {
    BridgeOptions options;
    std::string why;
    EXPECT_EQ(ParseBridgeArguments(c.args, &options, &why), BridgeCommand::kError) << c.why;
    EXPECT_EQ(why, c.why);
  }
}

// No door and no node directory are given here, though a run without a node directory is a
// mistake.
TEST(BridgeOptionsTest, VersionAndHelpNeedNothingElse) {
  BridgeOptions options;
  std::string why;
  EXPECT_EQ(ParseBridgeArguments({"--version"}, &options, &why), BridgeCommand::kVersion);
  EXPECT_EQ(ParseBridgeArguments({"-h"}, &options, &why), BridgeCommand::kHelp);
}

}  // namespace
}  // namespace bridge
