// Test support: the style of a test's death tests, and where GoogleTest
// keeps what it captures of a stream.
#ifndef TESTING_DEATH_TEST_STYLE_H_
#define TESTING_DEATH_TEST_STYLE_H_

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gtest/gtest.h"

namespace fakes {

// GoogleTest 1.12 keeps what it captures of a stream (a death test's
// standard error, internal::CaptureStderr) in a file it makes in /tmp,
// whatever TMPDIR says. So a test that captures first takes a /tmp of its
// own, once a process: run as root, a mount namespace of the program's own
// with an empty tmpfs over /tmp, and nothing of it reaches the machine's
// /tmp. Without root there is none (GoogleTest removes its file at once).
inline void CaptureInPrivateTmp() {
  static const bool taken = [] {
    if (geteuid() != 0) return false;
    // Private propagation first, so that the tmpfs is seen in this
    // namespace only.
    if (unshare(CLONE_NEWNS) == 0 &&
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
        mount("ringhold-captures", "/tmp", "tmpfs", 0, "mode=1777") == 0)
      return true;
    std::fprintf(stderr, "no /tmp of the test's own for GoogleTest's captures: %s\n",
                 std::strerror(errno));
    return false;
  }();
  (void)taken;
}

// Each death test runs in a fresh start of the test program, so that the
// signal handlers and buffers of earlier tests play no part. Under an
// emulator (qemu-user, named in RINGHOLD_EMULATOR by the cross build) a
// program of another architecture can fork but not start itself again, so
// there the child is a fork of the test.
inline void IsolateDeathTests() {
  CaptureInPrivateTmp();
  GTEST_FLAG_SET(death_test_style, std::getenv("RINGHOLD_EMULATOR") ? "fast" : "threadsafe");
}

}  // namespace fakes

#endif  // TESTING_DEATH_TEST_STYLE_H_
