// ringhold-dir: lists, finds, removes and exports the records of the
// callback directory (see directory_tool.h).
#include <iostream>
#include <string>
#include <vector>

#include "tools/directory_tool.h"

int main(int argc, char** argv) {
  // The tool writes its output in blocks of its own: no need to keep the
  // C streams in step.
  std::ios::sync_with_stdio(false);
  const std::vector<std::string> args(argv + 1, argv + argc);
  const int code = tools::RunDirectoryTool(args, std::cout, std::cerr);
  std::cout.flush();
  return std::cout.good() ? code : 2;
}
