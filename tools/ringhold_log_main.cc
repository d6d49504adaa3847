// ringhold-log: the sysop's view of ringhold's activity log (see
// log_tool.h).
#include <iostream>
#include <string>
#include <vector>

#include "platform/real_clock.h"
#include "tools/log_tool.h"

int main(int argc, char** argv) {
  // The reports are written through std::cout alone: unsynchronised with C's
  // stdio, its buffer takes a long report in large writes.
  std::ios::sync_with_stdio(false);
  const std::vector<std::string> args(argv + 1, argv + argc);
  platform::RealClock clock;
  const int code = tools::RunLogTool(args, std::cout, std::cerr, clock);
  std::cout.flush();
  return std::cout.good() ? code : 2;
}
