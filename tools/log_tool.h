// ringhold-log: the sysop's view of ringhold's activity log, and its
// command line. One log is tallied and reported (log_report.h); several,
// one a node, are each tallied and reported as the board's.
#ifndef TOOLS_LOG_TOOL_H_
#define TOOLS_LOG_TOOL_H_

#include <ostream>
#include <string>
#include <vector>

#include "platform/clock.h"

namespace tools {

// The whole command line (the arguments after the program name); returns
// the exit code: 0 done, 1 done but lines of the log were not understood
// (they are named on `errors`), 2 bad arguments or a log that cannot be read.
// `clock` tells today's date, from which --since counts back.
int RunLogTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& errors,
               platform::Clock& clock);

}  // namespace tools

#endif  // TOOLS_LOG_TOOL_H_
