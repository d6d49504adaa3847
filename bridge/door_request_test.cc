/*
 * Runs the request and result functions on sample strings and on real files in a scratch
 * directory. TakeRequest and WriteResult work on a directory opened by Pin, and the tests then
 * look at what the directory holds as well as at the value returned. Several tests first plant a
 * link, a FIFO or stale entries, or move the directory after it was opened, to see that files
 * elsewhere keep their contents and that the node itself gets the result.
 */
#include "bridge/door_request.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "gtest/gtest.h"
#include "testing/scratch_dir.h"

namespace bridge {
namespace {

// The handle keeps the directory open, so a test may rename or remove the path afterwards and
// still use it. A failed open is recorded as a test failure with its reason.
std::unique_ptr<NodeDirectory> Pin(const std::string& path) {
  std::string why;
  auto pinned = NodeDirectory::Open(path, NodeTrust{getuid()}, &why);
  if (!pinned) ADD_FAILURE() << why;
  return pinned;
}

TEST(DoorRequestTest, TheTokenIsTheFirstLineOfLettersAndDigits) {
  // "AB\x1a" and "CD" are separate literals below, since the hex escape would otherwise take in
  // the C and the D. The NUL sample gives its length, 5, since a plain conversion would stop at
  // the NUL.
  struct Case {
    std::string contents;
    bool ok;
    std::string token;
  } cases[] = {
      {"0001A2B3\r\n", true, "0001A2B3"},
      {"  abc9 \r\nmore", true, "abc9"},
      {"X", true, "X"},
      {"1234567890ABCDEF\r\n", true, "1234567890ABCDEF"},
      {"1234567890ABCDEFG\r\n", false, ""},  // longer than 16
      {"", false, ""},
      {"\r\n0001A2B3\r\n", false, ""},  // the first line is empty
      {"../../etc/passwd\r\n", false, ""},
      {"AB; rm -rf /\r\n", false, ""},
      {"AB CD\r\n", false, ""},
      {"AB\x1a"
       "CD",
       true, "AB"},  // a Ctrl-Z ends the text
      {std::string("AB\0CD", 5), false, ""},
  };
  for (const Case& c : cases) {
    std::string token;
    EXPECT_EQ(ParseRequestToken(c.contents, &token), c.ok) << c.contents;
    if (c.ok) {
      EXPECT_EQ(token, c.token);
    }
  }
}

TEST(DoorRequestTest, RequestNamesFoldLetterCase) {
  EXPECT_TRUE(IsRequestName("RINGHOLD.REQ"));
  EXPECT_TRUE(IsRequestName("ringhold.req"));
  EXPECT_TRUE(IsRequestName("RingHold.Req"));
  EXPECT_FALSE(IsRequestName("RINGHOLD.RES"));
  EXPECT_FALSE(IsRequestName("RINGHOLD.REQ~"));
  // Shaped like a temporary file's name: the bridge must not take its own half-written result for
  // a request.
  EXPECT_FALSE(IsRequestName(".ringhold-bridge.AbC123"));
}

TEST(DoorRequestTest, ResultIsTokenCodeAndWhatHappened) {
  EXPECT_EQ(FormatResult("0001A2B3", 8, "ringhold ended with exit code 8"),
            "0001A2B3 8\r\nringhold ended with exit code 8\r\n");
}

// What happened may name a process or a file of anyone's: it stays one
// line, with no control byte for the DOS side's screen; the rest is kept.
TEST(DoorRequestTest, WhatHappenedIsOneLineWithNoControlByte) {
  // ESC, BEL, CR, LF and tab each become four visible characters. The backslash of "\x41" is not
  // doubled and the byte 0x8E passes as it is, so the original text cannot always be told from the
  // output.
  EXPECT_EQ(FormatResult("T", 1, "refused: \x1b]2;OWNED\x07\x1b[2J (pid 7)\r\n\t\\x41 \x8e"),
            "T 1\r\nrefused: \\x1B]2;OWNED\\x07\\x1B[2J (pid 7)\\x0D\\x0A\\x09\\x41 \x8e\r\n");
}

TEST(DoorRequestTest, TakingARequestReadsAndRemovesIt) {
  fakes::ScratchDir dir;
  auto pinned = Pin(dir.path());
  dir.Write("RINGHOLD.REQ", "0001A2B3\r\n");
  std::string contents, why;
  EXPECT_EQ(TakeRequest(*pinned, "RINGHOLD.REQ", &contents, &why), Taken::kTaken);
  EXPECT_EQ(contents, "0001A2B3\r\n");
  EXPECT_FALSE(dir.Exists("RINGHOLD.REQ"));
  // The first call removed the file, so asking for the same request again finds nothing to act on.
  EXPECT_EQ(TakeRequest(*pinned, "RINGHOLD.REQ", &contents, &why), Taken::kGone);
}

TEST(DoorRequestTest, RequestsThatAreNoPlainShortFileAreRefusedAndRemoved) {
  fakes::ScratchDir dir;
  auto pinned = Pin(dir.path());
  dir.Write("target", "0001A2B3\r\n");
  ASSERT_EQ(symlink(dir.File("target").c_str(), dir.File("RINGHOLD.REQ").c_str()), 0);
  std::string contents, why;
  EXPECT_EQ(TakeRequest(*pinned, "RINGHOLD.REQ", &contents, &why), Taken::kRefused);
  EXPECT_EQ(why, "the request is a symbolic link");
  // Only the link was removed; the file it led to is still there.
  EXPECT_TRUE(dir.Exists("target"));

  // A FIFO: refused at once, not waited on for a writer.
  ASSERT_EQ(mkfifo(dir.File("ringhold.req").c_str(), 0600), 0);
  EXPECT_EQ(TakeRequest(*pinned, "ringhold.req", &contents, &why), Taken::kRefused);
  EXPECT_EQ(why, "the request is not a plain file");
  EXPECT_FALSE(dir.Exists("ringhold.req"));

  // 257 bytes, one over the limit, is the shortest content refused for its length.
  dir.Write("RINGHOLD.REQ", std::string(kMaxRequestSize + 1, 'A'));
  EXPECT_EQ(TakeRequest(*pinned, "RINGHOLD.REQ", &contents, &why), Taken::kRefused);
  EXPECT_EQ(why, "the request is longer than 256 bytes");
  EXPECT_FALSE(dir.Exists("RINGHOLD.REQ"));
}

TEST(DoorRequestTest, TheResultFollowsTheRequestsLetterCaseAndReplacesOtherCases) {
  fakes::ScratchDir dir;
  auto pinned = Pin(dir.path());
  // Neither stale name is the exact target, so the rename alone would leave both beside the new
  // result.
  dir.Write("ringhold.res", "stale 0\r\n");
  dir.Write("RingHold.Res", "stale 0\r\n");
  std::string why;
  ASSERT_TRUE(WriteResult(*pinned, "RINGHOLD.REQ", "T1 8\r\nx\r\n", &why)) << why;
  EXPECT_EQ(dir.Read("RINGHOLD.RES"), "T1 8\r\nx\r\n");
  EXPECT_FALSE(dir.Exists("ringhold.res"));
  EXPECT_FALSE(dir.Exists("RingHold.Res"));
  ASSERT_TRUE(WriteResult(*pinned, "ringhold.req", "T2 0\r\ny\r\n", &why)) << why;
  EXPECT_EQ(dir.Read("ringhold.res"), "T2 0\r\ny\r\n");
  EXPECT_FALSE(dir.Exists("RINGHOLD.RES"));
}

TEST(DoorRequestTest, ALinkAtTheResultNameIsReplacedNotFollowed) {
  fakes::ScratchDir dir;
  auto pinned = Pin(dir.path());
  dir.Write("precious", "keep me");
  ASSERT_EQ(symlink(dir.File("precious").c_str(), dir.File("RINGHOLD.RES").c_str()), 0);
  std::string why;
  ASSERT_TRUE(WriteResult(*pinned, "RINGHOLD.REQ", "T1 1\r\nrefused\r\n", &why)) << why;
  EXPECT_EQ(dir.Read("precious"), "keep me");
  struct stat st;
  // lstat looks at the entry itself; stat would follow a link and report the file behind it.
  ASSERT_EQ(lstat(dir.File("RINGHOLD.RES").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(dir.Read("RINGHOLD.RES"), "T1 1\r\nrefused\r\n");
}

TEST(DoorRequestTest, AResultThatCannotBeWrittenSaysWhere) {
  fakes::ScratchDir dir;
  const std::string gone = dir.File("gone");
  ASSERT_EQ(mkdir(gone.c_str(), 0700), 0);
  auto pinned = Pin(gone);
  // The descriptor outlives the directory's name, but no file can be created in a removed
  // directory. The message gives the path as it was opened.
  ASSERT_EQ(rmdir(gone.c_str()), 0);
  std::string why;
  EXPECT_FALSE(WriteResult(*pinned, "RINGHOLD.REQ", "T 1\r\n", &why));
  EXPECT_EQ(why, "cannot create a file in " + gone + ": No such file or directory");
}

TEST(DoorRequestTest, RequestsAndResultsStayInTheDirectoryFirstOpened) {
  // The node is moved away and a link to another directory put at its
  // name: the request is taken from, and the result written into, the
  // node itself; the other directory gets nothing.
  fakes::ScratchDir dir;
  const std::string node = dir.File("node"), moved = dir.File("moved"), other = dir.File("other");
  ASSERT_EQ(mkdir(node.c_str(), 0700), 0);
  ASSERT_EQ(mkdir(other.c_str(), 0700), 0);
  auto pinned = Pin(node);
  // The open descriptor stays with the directory through the rename, not with the name it had.
  ASSERT_EQ(std::rename(node.c_str(), moved.c_str()), 0);
  ASSERT_EQ(symlink(other.c_str(), node.c_str()), 0);
  // Different tokens show which of the two directories the request came from.
  dir.Write("moved/RINGHOLD.REQ", "T1\r\n");
  dir.Write("other/RINGHOLD.REQ", "T2\r\n");
  std::string contents, why;
  ASSERT_EQ(TakeRequest(*pinned, "RINGHOLD.REQ", &contents, &why), Taken::kTaken);
  EXPECT_EQ(contents, "T1\r\n");
  ASSERT_TRUE(WriteResult(*pinned, "RINGHOLD.REQ", "T1 0\r\nx\r\n", &why)) << why;
  EXPECT_EQ(dir.Read("moved/RINGHOLD.RES"), "T1 0\r\nx\r\n");
  EXPECT_TRUE(dir.Exists("other/RINGHOLD.REQ"));
  EXPECT_FALSE(dir.Exists("other/RINGHOLD.RES"));
}

}  // namespace
}  // namespace bridge
