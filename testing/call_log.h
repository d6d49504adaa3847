// Test support: what the test doubles are asked to do, in order, as short
// words ("lock /dev/ttyS0", "start /tmp/node"), one list that several
// doubles of one test write into, so the test sees the order across them.
#ifndef TESTING_CALL_LOG_H_
#define TESTING_CALL_LOG_H_

#include <string>
#include <vector>

namespace fakes {

using Calls = std::vector<std::string>;

}  // namespace fakes

#endif  // TESTING_CALL_LOG_H_
