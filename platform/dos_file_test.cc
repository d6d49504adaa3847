/*
 * Runs the DOS-name lookup, the guarded opens, the record reads and writes and the whole-file read
 * and replace against a real, case-sensitive file system. Tests that need files work in a
 * ScratchDir of their own and check both the returned IoStatus and what is left on disk, since a
 * correct code with a damaged file would still be a failure. Process-wide state needs care: the
 * umask and the current directory are put back by the tests that change them, and a file size
 * limit is set only in a forked child. Two tests need privileges, one to make a block device node
 * and one to give a file to another user.
 */
#include "platform/dos_file.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "gtest/gtest.h"
#include "testing/scratch_dir.h"

namespace platform {
namespace {

// Both files must exist at once, which needs a case-sensitive file system. A lookup that only
// folded and took the first in byte order would answer USERS.BBS for both names, since 'U' (0x55)
// sorts before 'u' (0x75), so the first check is the one that shows the exact match comes first.
TEST(ResolveDosNameTest, ExactNameWinsOverFoldedOnes) {
  fakes::ScratchDir dir;
  dir.Write("users.bbs", "lower");
  dir.Write("USERS.BBS", "upper");
  EXPECT_EQ(ResolveDosName(dir.File("users.bbs")), dir.File("users.bbs"));
  EXPECT_EQ(ResolveDosName(dir.File("USERS.BBS")), dir.File("USERS.BBS"));
}

// The entry mixes cases, so neither request is exact and both have to fold. The answer carries the
// spelling on disk, which is what a later open needs.
TEST(ResolveDosNameTest, FindsTheEntryThatFoldsToTheName) {
  fakes::ScratchDir dir;
  dir.Write("ExitInfo.Bbs", "x");
  EXPECT_EQ(ResolveDosName(dir.File("EXITINFO.BBS")), dir.File("ExitInfo.Bbs"));
  EXPECT_EQ(ResolveDosName(dir.File("exitinfo.bbs")), dir.File("ExitInfo.Bbs"));
}

// No entry is spelled sysinfo.bbs, so all three are folded matches. In byte order 'S' (0x53) comes
// before 's' (0x73), which puts sysinfo.BBS last; of the other two, 'Y' (0x59) comes before 'y'
// (0x79), so SYSINFO.bbs wins although it was written last.
TEST(ResolveDosNameTest, SeveralFoldedMatchesPickTheFirstInByteOrder) {
  fakes::ScratchDir dir;
  dir.Write("sysinfo.BBS", "a");
  dir.Write("SysInfo.bbs", "b");
  dir.Write("SYSINFO.bbs", "c");
  EXPECT_EQ(ResolveDosName(dir.File("sysinfo.bbs")), dir.File("SYSINFO.bbs"));
}

// 0x89 and 0xA9 differ only in the bit 0x20, the same bit that separates 'A' from 'a'. A fold that
// set this bit in bytes other than letters would wrongly match the first name.
TEST(ResolveDosNameTest, OnlyAToZFold) {
  fakes::ScratchDir dir;
  dir.Write("caf\xc3\xa9.bbs", "x");
  // 0xC3 0xA9 are no letters a to z, so they must match exactly.
  EXPECT_EQ(ResolveDosName(dir.File("CAF\xc3\x89.BBS")), dir.File("CAF\xc3\x89.BBS"));
  // Here the two high bytes are identical and only ASCII letters differ, so the entry is found.
  EXPECT_EQ(ResolveDosName(dir.File("CAF\xc3\xa9.BBS")), dir.File("caf\xc3\xa9.bbs"));
}

// The same rule through a directory's descriptor: the entry's name alone,
// empty when nothing matches, whatever the directory's path is now.
TEST(ResolveDosNameTest, AtADescriptorTheSameRuleHolds) {
  fakes::ScratchDir dir;
  dir.Write("sysinfo.BBS", "a");
  dir.Write("SYSINFO.bbs", "b");
  dir.Write("users.bbs", "c");
  dir.Write("USERS.BBS", "d");
  const int fd = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  const struct {
    const char* name;
    const char* found;
  } kCases[] = {
      {"users.bbs", "users.bbs"},     {"USERS.BBS", "USERS.BBS"}, {"Users.Bbs", "USERS.BBS"},
      {"sysinfo.bbs", "SYSINFO.bbs"}, {"missing.log", ""},        {"", ""},
  };
  // Listing a directory moves the offset kept with the descriptor, so a lookup that did not start
  // again from the beginning would find nothing after the first one. The same descriptor therefore
  // serves all the cases, three lookups each.
  for (const auto& c : kCases) {
    EXPECT_EQ(ResolveDosNameAt(fd, c.name), c.found) << c.name;
    EXPECT_EQ(ResolveDosNameAt(fd, c.name), ResolveDosNameAt(fd, c.name)) << "listed again";
  }
  // What a caller reads through the descriptor is the directory it opened.
  const std::string moved = dir.path() + ".moved";
  // The descriptor stays with the directory itself, not with its path. A lookup that went back to
  // the old path would fail here.
  ASSERT_EQ(rename(dir.path().c_str(), moved.c_str()), 0);
  EXPECT_EQ(ResolveDosNameAt(fd, "USERS.bbs"), "USERS.BBS");
  // Puts the directory back under the path that `dir` holds.
  ASSERT_EQ(rename(moved.c_str(), dir.path().c_str()), 0);
  close(fd);
}

// In the second name the directory itself is missing, so there is nothing to list. That is treated
// like a missing entry, and the open that follows has the error to report.
TEST(ResolveDosNameTest, NoMatchComesBackUnchanged) {
  fakes::ScratchDir dir;
  EXPECT_EQ(ResolveDosName(dir.File("Missing.Log")), dir.File("Missing.Log"));
  EXPECT_EQ(ResolveDosName(dir.File("nodir/x")), dir.File("nodir/x"));
}

// The directory the process is in, and "." once it has been removed.
TEST(CurrentDirectoryTest, TheDirectoryOrADotWhenItIsGone) {
  fakes::ScratchDir dir;
  // The current directory belongs to the whole process, so it is noted before the change;
  // otherwise later tests would run in a removed directory.
  const std::filesystem::path before = std::filesystem::current_path();
  const std::string node = dir.File("node");
  ASSERT_EQ(mkdir(node.c_str(), 0755), 0);
  ASSERT_EQ(chdir(node.c_str()), 0);
  // getcwd(3) gives a path free of symbolic links, while the scratch path may run through one,
  // hence the canonical form.
  EXPECT_EQ(CurrentDirectory(), std::filesystem::canonical(node).string());
  // Linux lets an empty directory be removed while a process is in it; getcwd(3) then fails, which
  // leads to the "." answer.
  ASSERT_EQ(rmdir(node.c_str()), 0);
  EXPECT_EQ(CurrentDirectory(), ".");
  ASSERT_EQ(chdir(before.c_str()), 0);
}

// open(2) gives ENOENT both for a missing file and for a missing directory above it, yet DOS has
// separate codes, so the two must be told apart. The kernel would also open a directory for
// reading, so the access denied for `sub` in kRead has to come from a check of the file type.
TEST(DosFileTest, OpenErrorsMapToDosCodes) {
  fakes::ScratchDir dir;
  mkdir(dir.File("sub").c_str(), 0755);
  struct Case {
    std::string name;
    DosFile::Mode mode;
    int code;
  } cases[] = {
      {dir.File("missing"), DosFile::Mode::kRead, kFileNotFound},
      {dir.File("nodir/missing"), DosFile::Mode::kRead, kPathNotFound},
      {dir.File("nodir/missing"), DosFile::Mode::kAppend, kPathNotFound},
      {dir.File("sub"), DosFile::Mode::kRead, kAccessDenied},
      {dir.File("sub"), DosFile::Mode::kReadWrite, kAccessDenied},
      {"", DosFile::Mode::kRead, kFileNotFound},
  };
  for (const Case& c : cases) {
    DosFile file;
    EXPECT_EQ(file.Open(c.name, c.mode).code, c.code) << c.name;
    EXPECT_FALSE(file.is_open());
  }
}

TEST(DosFileTest, ReadWriteNeverCreates) {
  fakes::ScratchDir dir;
  DosFile file;
  // The failed open must neither leave a file behind nor spoil the object, which is used again for
  // the open that does create.
  EXPECT_EQ(file.Open(dir.File("users.bbs"), DosFile::Mode::kReadWrite).code, kFileNotFound);
  EXPECT_FALSE(dir.Exists("users.bbs"));
  EXPECT_TRUE(file.Open(dir.File("users.bbs"), DosFile::Mode::kOpenOrCreate).ok());
  EXPECT_TRUE(dir.Exists("users.bbs"));
}

TEST(DosFileTest, CreateNewMakesTheFileOrFailsWithExist) {
  fakes::ScratchDir dir;
  DosFile file;
  ASSERT_TRUE(file.Open(dir.File("rh.log"), DosFile::Mode::kCreateNew).ok());
  ASSERT_TRUE(file.Append("a\r\n", 3).ok());
  file.Close();
  // The lookup turns RH.LOG into the existing rh.log before the exclusive create. Without it a
  // second file differing only in case would be made and the open would succeed.
  IoStatus again = file.Open(dir.File("RH.LOG"), DosFile::Mode::kCreateNew);  // any case
  EXPECT_EQ(again.sys_errno, EEXIST);
  EXPECT_FALSE(file.is_open());
  EXPECT_EQ(dir.Read("rh.log"), "a\r\n");
}

TEST(DosFileTest, ErrnoTable) {
  struct Case {
    int err;
    int code;
  } cases[] = {{ENOENT, kFileNotFound},     {ENOTDIR, kPathNotFound}, {EMFILE, kTooManyOpenFiles},
               {ENFILE, kTooManyOpenFiles}, {EACCES, kAccessDenied},  {EPERM, kAccessDenied},
               {EBADF, kInvalidHandle},     {EROFS, kWriteProtected}, {ENOSPC, kShortWrite},
               {EDQUOT, kShortWrite},       {EFBIG, kShortWrite},     {ENODEV, kDriveNotReady}};
  for (const Case& c : cases) EXPECT_EQ(IoStatus::FromErrno(c.err).code, c.code) << c.err;
  // EIO alone does not tell the direction, so the second argument chooses between a read fault and
  // a write fault.
  EXPECT_EQ(IoStatus::FromErrno(EIO, false).code, kReadFault);
  EXPECT_EQ(IoStatus::FromErrno(EIO, true).code, kWriteFault);
}

TEST(DosFileTest, ShortReadIsReportedAsSuch) {
  fakes::ScratchDir dir;
  dir.Write("f", "12345");
  DosFile file;
  ASSERT_TRUE(file.Open(dir.File("f"), DosFile::Mode::kRead).ok());
  char buf[10];
  EXPECT_TRUE(file.ReadAt(0, buf, 5).ok());
  // Asks for bytes 1 to 5 of a file whose last byte is number 4: four come back, one too few. A
  // read wholly past the end, as at offset 99 below, gets no bytes and has the same code.
  IoStatus status = file.ReadAt(1, buf, 5);
  EXPECT_EQ(status.code, kShortRead);
  EXPECT_EQ(file.ReadAt(99, buf, 1).code, kShortRead);
}

// write(2) gives EBADF both for a descriptor opened only for reading and for a closed one, and the
// errno table maps EBADF to kInvalidHandle. The file therefore has to tell the cases apart: access
// denied while it is open, invalid handle once it is closed.
TEST(DosFileTest, WriteToAFileOpenedForReadingIsAccessDenied) {
  fakes::ScratchDir dir;
  dir.Write("f", "12345");
  DosFile file;
  ASSERT_TRUE(file.Open(dir.File("f"), DosFile::Mode::kRead).ok());
  EXPECT_EQ(file.WriteAt(0, "x", 1).code, kAccessDenied);
  EXPECT_EQ(file.Append("x", 1).code, kAccessDenied);
  file.Close();
  EXPECT_EQ(file.WriteAt(0, "x", 1).code, kInvalidHandle);
}

// Runs `body` in a child with a file size limit, as a full disk would stop
// it, and returns the child's exit status.
template <typename Body>
int WithFileSizeLimit(rlim_t limit, Body body) {
  // The limit is set in a child because it holds for the whole process, and a lowered hard limit
  // cannot be raised again without privilege.
  pid_t pid = fork();
  if (pid == 0) {
    // By default SIGXFSZ kills the process at the limit; ignored, it lets the write fail with
    // EFBIG.
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit rl = {limit, limit};
    setrlimit(RLIMIT_FSIZE, &rl);
    // _exit runs no destructors or exit handlers, so the child does not tear down objects the
    // parent still uses. Only the low 8 bits of the result reach the parent, so `body` must return
    // 0 to 255.
    _exit(body());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 255;
}

TEST(DosFileTest, WriteStoppedByALimitIsAShortWrite) {
  fakes::ScratchDir dir;
  std::string path = dir.File("f");
  // Of the 158 bytes only 100 fit under the limit. The second child starts at offset 200, already
  // past it, so its write gets an error instead of a partial count; both must end in the same
  // code.
  int code = WithFileSizeLimit(100, [&] {
    DosFile file;
    if (!file.Open(path, DosFile::Mode::kOpenOrCreate).ok()) return 1;
    std::string data(158, 'x');
    return file.WriteAt(0, data.data(), data.size()).code;
  });
  EXPECT_EQ(code, kShortWrite);
  code = WithFileSizeLimit(100, [&] {
    DosFile file;
    if (!file.Open(path, DosFile::Mode::kOpenOrCreate).ok()) return 1;
    return file.WriteAt(200, "y", 1).code;  // nothing at all fits
  });
  EXPECT_EQ(code, kShortWrite);
}

// Neither a FIFO (whose open waits for its other end, and whose reads wait
// for data), nor a socket, a directory or a block device is a file the
// system reads or writes: each is refused at once, in every mode, and says
// what it is. The test would hang at the FIFO if the open waited.
TEST(DosFileTest, NonFilesAreRefusedAtOnceAndSayWhatTheyAre) {
  fakes::ScratchDir dir;
  ASSERT_EQ(mkfifo(dir.File("fifo").c_str(), 0644), 0) << std::strerror(errno);
  ASSERT_EQ(mkdir(dir.File("dir").c_str(), 0755), 0);
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string sock_path = dir.File("sock");
  // sun_path is a fixed array, and the strict comparison leaves room for the terminating zero that
  // strcpy adds.
  ASSERT_LT(sock_path.size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, sock_path.c_str());
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(mknod(dir.File("block").c_str(), S_IFBLK | 0644, makedev(7, 250)), 0)
      << "cannot make a block device node (needs CAP_MKNOD): " << std::strerror(errno);
  // The relative target is looked up from the link's own directory. The refusal must name what the
  // link leads to, not the link.
  ASSERT_EQ(symlink("fifo", dir.File("link-to-fifo").c_str()), 0);
  struct Case {
    const char* name;
    Refusal refusal;
    const char* reason;
  } cases[] = {
      {"fifo", Refusal::kFifo, "it is a FIFO (named pipe), not a regular file"},
      {"link-to-fifo", Refusal::kFifo, "it is a FIFO (named pipe), not a regular file"},
      {"sock", Refusal::kSocket, "it is a socket, not a regular file"},
      {"dir", Refusal::kDirectory, "it is a directory, not a regular file"},
      {"block", Refusal::kBlockDevice, "it is a block device, not a regular file"},
  };
  for (const Case& c : cases) {
    // kCreateNew is not among the modes, since there an existing name fails with EEXIST whatever
    // its type.
    for (DosFile::Mode mode : {DosFile::Mode::kRead, DosFile::Mode::kReadWrite,
                               DosFile::Mode::kOpenOrCreate, DosFile::Mode::kAppend}) {
      DosFile file;
      const IoStatus status = file.Open(dir.File(c.name), mode);
      EXPECT_EQ(status.code, kAccessDenied) << c.name;
      EXPECT_EQ(status.refusal, c.refusal) << c.name;
      EXPECT_EQ(status.Reason(), c.reason) << c.name;
      EXPECT_FALSE(file.is_open());
    }
    std::string contents;
    EXPECT_EQ(ReadWholeFile(dir.File(c.name), &contents).refusal, c.refusal) << c.name;
    IoStatus why;
    EXPECT_FALSE(NamesRegularFile(dir.File(c.name), &why));
    EXPECT_EQ(why.refusal, c.refusal) << c.name;
  }
  close(sock);
}

TEST(DosFileTest, ACharacterDeviceIsReadWithoutWaiting) {
  DosFile file;
  ASSERT_TRUE(file.Open("/dev/null", DosFile::Mode::kAppend).ok());
  EXPECT_TRUE(file.Append("x", 1).ok());
  file.Close();
  // Starts non-empty, so the check below shows that reading nothing also clears the old contents.
  std::string contents = "old";
  EXPECT_TRUE(ReadWholeFile("/dev/null", &contents).ok());
  EXPECT_EQ(contents, "");
  IoStatus why;
  EXPECT_FALSE(NamesRegularFile("/dev/null", &why));
  EXPECT_EQ(why.refusal, Refusal::kCharacterDevice);
  // A terminal with nothing typed: the read would wait, so it fails.
  int master = -1, slave = -1;
  // The master side has to stay open until the reads are done: with it closed, the terminal would
  // report its end or an error instead of having to wait.
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  char name[64];
  ASSERT_EQ(ttyname_r(slave, name, sizeof name), 0);
  EXPECT_EQ(ReadWholeFile(name, &contents).refusal, Refusal::kWouldBlock);
  ASSERT_TRUE(file.Open(name, DosFile::Mode::kRead).ok());
  char byte;
  EXPECT_FALSE(file.ReadAt(0, &byte, 1).ok());  // a record read fails too, at once
  close(master);
  close(slave);
}

// The bound is inclusive: 1048576 bytes are accepted and 1048577 refused. `contents` still holds
// the first file when the second is read, so the empty string afterwards shows that a refusal
// leaves neither old nor partial data. /dev/zero has no size to ask for, so the bound must count
// the bytes actually read.
TEST(DosFileTest, AWholeTextFileIsReadUpToItsBound) {
  fakes::ScratchDir dir;
  dir.Write("at-bound.txt", std::string(kMaxTextFileBytes, 'a'));
  dir.Write("beyond.txt", std::string(kMaxTextFileBytes + 1, 'b'));
  std::string contents;
  ASSERT_TRUE(ReadWholeFile(dir.File("at-bound.txt"), &contents).ok());
  EXPECT_EQ(contents.size(), kMaxTextFileBytes);
  IoStatus status = ReadWholeFile(dir.File("beyond.txt"), &contents);
  EXPECT_EQ(status.refusal, Refusal::kTooLarge);
  EXPECT_EQ(status.Reason(),
            "it holds more than 1048576 bytes (1 MiB), the most a text file may hold");
  EXPECT_EQ(contents, "");
  // A device that never ends stops at the bound too.
  EXPECT_EQ(ReadWholeFile("/dev/zero", &contents).refusal, Refusal::kTooLarge);
}

TEST(DosFileTest, AFileMadeByTheSystemIsForItsUserAndGroup) {
  fakes::ScratchDir dir;
  // With 0660 as the base, mask 022 gives 0640, 002 gives 0660 and 077 gives 0600.
  for (mode_t mask : {022, 002, 077}) {
    const mode_t old = umask(mask);
    // The mask is written in decimal (made18, made2, made63); what matters is that the names
    // differ, so each open creates its file and the mask applies.
    const std::string name = "made" + std::to_string(mask);
    DosFile file;
    ASSERT_TRUE(file.Open(dir.File(name), DosFile::Mode::kOpenOrCreate).ok());
    umask(old);
    struct stat st;
    ASSERT_EQ(stat(dir.File(name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0660 & ~mask) << mask;
  }
}

// In a sticky, world-writable directory (/tmp) another user may have made
// the file first, or put a symbolic link there: the guarded open takes
// neither. Elsewhere both are used as they are.
TEST(DosFileTest, TheSharedDirectoryGuardRefusesOthersFilesAndLinks) {
  if (geteuid() != 0) GTEST_FAIL() << "needs root, to give a file to another user";
  fakes::ScratchDir dir;
  const std::string shared = dir.File("shared");
  ASSERT_EQ(mkdir(shared.c_str(), 0755), 0);
  // mkdir(2) reduces its mode by the umask, so the sticky, world-writable mode that switches the
  // guard on is set by a separate chmod.
  ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
  fakes::ScratchDir outside;
  outside.Write("target.log", "target");
  // Both directories get the same three files, so a different outcome can only come from the
  // directory they are in.
  for (const std::string& place : {shared, dir.path()}) {
    std::ofstream(place + "/others.log") << "theirs";
    ASSERT_EQ(chown((place + "/others.log").c_str(), 65534, 65534), 0);
    std::ofstream(place + "/own.log") << "mine";
    // The link belongs to the test's own user and is refused in the shared directory all the same:
    // there the guard goes by the link, not by its owner.
    ASSERT_EQ(symlink(outside.File("target.log").c_str(), (place + "/link.log").c_str()), 0);
  }
  struct Case {
    std::string place;
    const char* name;
    Refusal refusal;
  } cases[] = {
      {shared, "others.log", Refusal::kForeignOwner},
      {shared, "link.log", Refusal::kSharedSymlink},
      {shared, "own.log", Refusal::kNone},
      {shared, "new.log", Refusal::kNone},
      {dir.path(), "others.log", Refusal::kNone},
      {dir.path(), "link.log", Refusal::kNone},
  };
  // The second open uses kRead because it must not ask for creation: the kernel's
  // protected_regular rule concerns opens with O_CREAT and could otherwise refuse others.log by
  // itself. new.log exists by then, made by the guarded open.
  for (const Case& c : cases) {
    DosFile file;
    const IoStatus status = file.Open(c.place + "/" + c.name, DosFile::Mode::kOpenOrCreate,
                                      FileGuard::kSharedDirectory);
    EXPECT_EQ(status.refusal, c.refusal) << c.place << " " << c.name;
    EXPECT_EQ(status.ok(), c.refusal == Refusal::kNone) << c.name;
    // Without the guard, the same open works.
    EXPECT_TRUE(file.Open(c.place + "/" + c.name, DosFile::Mode::kRead).ok()) << c.name;
  }
  EXPECT_EQ(outside.Read("target.log"), "target");
}

TEST(ReplaceFileContentsTest, ReplacesWholeAndKeepsMode) {
  fakes::ScratchDir dir;
  // Far longer than the new contents, so an overwrite in place that did not cut the file would
  // leave old bytes behind.
  dir.Write("exitinfo.bbs", std::string(1000, 'o'));
  chmod(dir.File("exitinfo.bbs").c_str(), 0640);
  // The name differs in case from the entry, so the replacement must land on the entry found by
  // the lookup and not make a second file.
  ASSERT_TRUE(ReplaceFileContents(dir.File("EXITINFO.BBS"), "new", 3).ok());
  EXPECT_EQ(dir.Read("exitinfo.bbs"), "new");
  EXPECT_FALSE(dir.Exists("EXITINFO.BBS"));
  struct stat st;
  ASSERT_EQ(stat(dir.File("exitinfo.bbs").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(ReplaceFileContentsTest, FollowsASymbolicLink) {
  fakes::ScratchDir dir;
  dir.Write("real.bbs", "old");
  ASSERT_EQ(symlink("real.bbs", dir.File("link.bbs").c_str()), 0);
  // A rename over link.bbs would turn the link into a regular file and leave real.bbs old, so the
  // replacement has to be made at the link's target.
  ASSERT_TRUE(ReplaceFileContents(dir.File("link.bbs"), "new", 3).ok());
  EXPECT_EQ(dir.Read("real.bbs"), "new");
  struct stat st;
  // lstat looks at the link itself; stat would follow it and could not show that it survived.
  ASSERT_EQ(lstat(dir.File("link.bbs").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

TEST(ReplaceFileContentsTest, FailedWriteLeavesTheOldFileWholeAndNoLeftovers) {
  fakes::ScratchDir dir;
  std::string old(300, 'o');
  dir.Write("exitinfo.bbs", old);
  std::string path = dir.File("exitinfo.bbs");
  // The limit stops the new file after 100 of its 453 bytes. The old file, though longer than the
  // limit, is not written to and must keep its 300 bytes.
  int code = WithFileSizeLimit(100, [&] {
    std::string data(453, 'n');
    return ReplaceFileContents(path, data.data(), data.size()).code;
  });
  EXPECT_EQ(code, kShortWrite);
  EXPECT_EQ(dir.Read("exitinfo.bbs"), old);
  // Counts entries instead of looking for a name, so a leftover temporary file is noticed whatever
  // it is called.
  int entries = 0;
  for (auto& e : std::filesystem::directory_iterator(dir.path())) {
    (void)e;
    ++entries;
  }
  EXPECT_EQ(entries, 1);
}

}  // namespace
}  // namespace platform
