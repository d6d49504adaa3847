#include "bridge/door_launcher.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "gtest/gtest.h"
#include "testing/scratch_dir.h"

namespace bridge {
namespace {

// The door: where it runs, what its standard input is, which descriptors
// above 2 it has, and a line on its standard error.
constexpr char kDoor[] = R"(#!/usr/bin/python3 -I
import os, sys
fds = []
for fd in range(3, 1024):
    try:
        os.fstat(fd)
        fds.append(str(fd))
    except OSError:
        pass
print("cwd", os.getcwd())
print("stdin", os.readlink("/proc/self/fd/0"))
print("fds", " ".join(fds), flush=True)
sys.stderr.write("to stderr\n")
)";

// The descriptors above 2 this process would hand to any program it runs:
// the ones not closed on exec, whoever opened them.
std::string Inherited() {
  std::string fds;
  for (int fd = 3; fd < 1024; ++fd) {
    const int flags = fcntl(fd, F_GETFD);
    if (flags != -1 && (flags & FD_CLOEXEC) == 0)
      fds += (fds.empty() ? "" : " ") + std::to_string(fd);
  }
  return fds;
}

// All the door writes, until it closes its output.
std::string ReadToEnd(int fd) {
  std::string out;
  for (;;) {
    char chunk[4096];
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n > 0) {
      out.append(chunk, static_cast<size_t>(n));
    } else if (n == 0) {
      return out;
    } else if (errno == EAGAIN) {
      pollfd ready{fd, POLLIN, 0};
      poll(&ready, 1, -1);
    } else if (errno != EINTR) {
      ADD_FAILURE() << "read: " << errno;
      return out;
    }
  }
}

TEST(SystemDoorLauncherTest, TheDoorGetsTheOutputPipeAndNoneOfTheBridgesDescriptors) {
  fakes::ScratchDir here;
  here.Write("door", kDoor);
  const std::string program = here.File("door");
  ASSERT_EQ(chmod(program.c_str(), 0700), 0);
  std::string why;
  const std::unique_ptr<NodeDirectory> dir =
      NodeDirectory::Open(here.path(), NodeTrust{getuid()}, &why);
  ASSERT_NE(dir, nullptr) << why;

  SystemDoorLauncher launcher(program);
  DoorProcess door;
  ASSERT_TRUE(launcher.Start(*dir, &door, &why)) << why;
  ASSERT_TRUE(door.output.is_open());
  EXPECT_NE(fcntl(door.output.get(), F_GETFL) & O_NONBLOCK, 0);
  EXPECT_NE(fcntl(door.output.get(), F_GETFD) & FD_CLOEXEC, 0);
  const std::string inherited = Inherited();
  // The node directory's descriptor and the pipe's read end are the
  // bridge's: the door has neither.
  EXPECT_EQ(ReadToEnd(door.output.get()),
            "cwd " + std::filesystem::canonical(here.path()).string() + "\nstdin /dev/null\nfds " +
                inherited + "\nto stderr\n");
  int status = 0;
  ASSERT_EQ(waitpid(door.pid, &status, 0), door.pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(SystemDoorLauncherTest, ADoorThatCannotStartLeavesNoDescriptor) {
  // qemu-user (the cross builds' emulator) runs posix_spawn's shared-memory
  // child as a plain fork, so a door that cannot be run is told only by its
  // exit status 127, not by the spawn: said, not hidden.
  if (std::getenv("RINGHOLD_EMULATOR") != nullptr)
    GTEST_SKIP() << "posix_spawn reports no failed exec under " << std::getenv("RINGHOLD_EMULATOR");
  fakes::ScratchDir here;
  std::string why;
  const std::unique_ptr<NodeDirectory> dir =
      NodeDirectory::Open(here.path(), NodeTrust{getuid()}, &why);
  ASSERT_NE(dir, nullptr) << why;
  const int next = dup(0);  // the lowest free descriptor number
  ASSERT_GE(next, 0);
  close(next);
  SystemDoorLauncher launcher(here.path() + "/missing");
  DoorProcess door;
  EXPECT_FALSE(launcher.Start(*dir, &door, &why));
  EXPECT_EQ(why, here.path() + "/missing: No such file or directory");
  EXPECT_FALSE(door.output.is_open());
  const int probe = dup(0);
  EXPECT_EQ(probe, next) << "a descriptor was left open";
  close(probe);
}

}  // namespace
}  // namespace bridge
