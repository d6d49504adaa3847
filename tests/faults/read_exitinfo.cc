// Test tool: reads exitinfo.bbs as the verifier does, again and again, while
// other processes change it. Prints one line per read that differs from the
// read before: "<read number> ok <the 453 bytes in hex>" or
// "<read number> failed <DOS code>".
//
// Usage: read_exitinfo DIRECTORY STOP_FILE
//   Reads until STOP_FILE exists, then once more.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "bbsfiles/exit_info.h"

int main(int argc, char** argv) {
  if (argc != 3 || chdir(argv[1]) != 0) {
    std::fprintf(stderr, "usage: read_exitinfo DIRECTORY STOP_FILE\n");
    return 2;
  }
  std::string last;
  bool stop = false;
  for (long i = 0; !stop; ++i) {
    stop = access(argv[2], F_OK) == 0;
    bbsfiles::ExitInfoRecord record;
    const platform::IoStatus status = bbsfiles::ExitInfoFile::Read("exitinfo.bbs", &record);
    std::string line;
    if (status.ok()) {
      line = "ok ";
      static const char kHex[] = "0123456789abcdef";
      for (uint8_t byte : record.bytes()) {
        line += kHex[byte >> 4];
        line += kHex[byte & 15];
      }
    } else {
      line = "failed " + std::to_string(status.code);
    }
    if (line != last) std::printf("%ld %s\n", i, line.c_str());
    last = line;
  }
  return 0;
}
