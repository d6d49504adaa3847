// Test support: the style of a test's death tests.
#ifndef TESTING_DEATH_TEST_STYLE_H_
#define TESTING_DEATH_TEST_STYLE_H_

#include <cstdlib>

#include "gtest/gtest.h"

namespace testing {

// Each death test runs in a fresh start of the test program, so that the
// signal handlers and buffers of earlier tests play no part. Under an
// emulator (qemu-user, named in RINGHOLD_EMULATOR by the cross build) a
// program of another architecture can fork but not start itself again, so
// there the child is a fork of the test.
inline void IsolateDeathTests() {
  GTEST_FLAG_SET(death_test_style, std::getenv("RINGHOLD_EMULATOR") ? "fast" : "threadsafe");
}

}  // namespace testing

#endif  // TESTING_DEATH_TEST_STYLE_H_
