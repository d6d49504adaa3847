// ringhold-log's reports of ringhold's activity log, made from its tally
// (log_tally.h): the summary counts the endings of the runs by the log's
// own status words, overall and per day; the failures list every run that
// did not end validated, with the reason of an abort from its ERR line,
// read again from the log from the first day they show. The caller's field
// is read back from the log's escaped form and shown so that no byte of it
// can act on a terminal.
//
// Several logs (one a node: node*/ringhold.log) are reported together, each
// named by its directory; the reports give each node's counts or failures
// and the whole board's. One log gives the report of one.
#ifndef TOOLS_LOG_REPORT_H_
#define TOOLS_LOG_REPORT_H_

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include "platform/io_status.h"
#include "tools/log_reader.h"
#include "tools/log_tally.h"

namespace tools {

// The count of each outcome in `days`, overall and per day: a text table
// (under the heading line `since`, when not empty), or with `csv` the CSV
// (RFC 4180) tables "outcome,count" and, after an empty line,
// "day,outcome,count". `name` is the log's name as given.
platform::IoStatus WriteSummary(std::ostream& out, const std::string& name, const LogTally& tally,
                                const ReportDays& days, bool csv, const std::string& since = "");
// Every ending of `days` that is not VALIDATED.
platform::IoStatus WriteFailures(std::ostream& out, const std::string& name, LogSource& source,
                                 const LogTally& tally, const ReportDays& days,
                                 const std::string& since = "");

// One node's log in a report of several.
struct NodeReport {
  std::string name;  // its directory as given (see NodeNames)
  LogSource* source;
  const LogTally* tally;
  const ReportDays* days;
};

// The names of several logs in a report: each log's directory as given
// ("node1" for node1/ringhold.log, "." for a name without one); two logs of
// one directory are named by their paths as given.
std::vector<std::string> NodeNames(const std::vector<std::string>& logs);
// The summary of several logs: each node's, as one log's is, under its
// name, then the board's counts ("The board, N nodes: N runs"); with `csv`
// the tables "outcome,count" (the board), "node,outcome,count" and
// "node,day,outcome,count". `since` (when not empty) is the first line of
// the text. A log that cannot be read is named by its index in `failed`.
platform::IoStatus WriteBoardSummary(std::ostream& out, const std::vector<NodeReport>& nodes,
                                     bool csv, const std::string& since, size_t* failed);
// The failures of several logs: a heading line for each node and one for
// the board, then every ending that is not VALIDATED, node by node, each
// row after its node's name.
platform::IoStatus WriteBoardFailures(std::ostream& out, const std::vector<NodeReport>& nodes,
                                      const std::string& since, size_t* failed);

}  // namespace tools

#endif  // TOOLS_LOG_REPORT_H_
