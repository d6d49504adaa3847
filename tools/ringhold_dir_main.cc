// ringhold-dir: lists, finds, removes and exports the records of the
// callback directory (see directory_tool.h).
#include <iostream>
#include <string>
#include <vector>

#include "tools/directory_tool.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  const int code = tools::RunDirectoryTool(args, std::cout, std::cerr);
  std::cout.flush();
  return std::cout.good() ? code : 2;
}
