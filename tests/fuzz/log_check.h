// Test support: whether text appended to the activity log is whole lines of
// the log's own vocabulary: the header block (for a new file), then entry
// lines "M MM-DD HH:MM" + a status text + the caller, each ended by CR LF,
// with no other CR or LF anywhere, the right mark for each status, an ERR
// line after every ABORTED line, and every entry read back as one by the
// log's reader.
#ifndef TESTS_FUZZ_LOG_CHECK_H_
#define TESTS_FUZZ_LOG_CHECK_H_

#include <cstddef>
#include <string>
#include <vector>

#include "verifier/activity_log.h"

namespace fuzz {

struct LogStatus {
  const char* text;
  char mark;  // 0: any mark
};

inline const LogStatus kLogStatuses[] = {
    {" - VALIDATED     - ", '+'}, {" - NOT VALIDATED - ", ' '}, {" - NO CONNECT    - ", ' '},
    {" - USER ABORT    - ", '*'}, {" - PHONE DUPE    - ", '#'}, {" - LONG DISTANCE - ", ' '},
    {" - INACTIVITY    - ", ' '}, {" - LOST CARRIER  - ", '!'}, {" - ABORTED       - ", '!'},
    {" - ERR : ", ' '},
};

inline bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// The entry lines of `text` (header block first when `new_file`), or an
// empty list and a reason in `problem`.
inline std::vector<std::string> LogEntries(const std::string& text, bool new_file,
                                           std::string* problem) {
  std::vector<std::string> entries;
  problem->clear();
  std::string rest = text;
  if (new_file && !rest.empty()) {
    const std::string frame(48, '%');
    const std::string head = "\r\n" + frame + "\r\n";
    if (rest.compare(0, head.size(), head) != 0) {
      *problem = "a new log does not start with its header block";
      return {};
    }
    rest.erase(0, head.size());
    const std::string header = rest.substr(0, 48);
    if (header.size() != 48 || header.compare(0, 31, "%%% Ringhold v0.50b Log File % ") != 0 ||
        header.compare(36, 3, " % ") != 0 || header.compare(44, 4, " %%%") != 0 ||
        verifier::ReadLogLine(header).kind != verifier::LogLine::Kind::kHeader) {
      *problem = "bad header line";
      return {};
    }
    rest.erase(0, 48);
    const std::string tail = "\r\n" + frame + "\r\n\r\n";
    if (rest.compare(0, tail.size(), tail) != 0) {
      *problem = "bad header block";
      return {};
    }
    rest.erase(0, tail.size());
  }
  size_t pos = 0;
  while (pos < rest.size()) {
    const size_t end = rest.find("\r\n", pos);
    if (end == std::string::npos) {
      *problem = "a line without its CR LF (torn)";
      return {};
    }
    const std::string line = rest.substr(pos, end - pos);
    if (line.find_first_of("\r\n") != std::string::npos) {
      *problem = "a lone CR or LF inside a line: " + line;
      return {};
    }
    entries.push_back(line);
    pos = end + 2;
  }
  return entries;
}

// The index in kLogStatuses of the entry's status, or -1.
inline int EntryStatus(const std::string& line) {
  if (line.size() < 13 || line[1] != ' ' || !IsDigit(line[2]) || !IsDigit(line[3]) ||
      line[4] != '-' || !IsDigit(line[5]) || !IsDigit(line[6]) || line[7] != ' ' ||
      !IsDigit(line[8]) || !IsDigit(line[9]) || line[10] != ':' || !IsDigit(line[11]) ||
      !IsDigit(line[12]))
    return -1;
  for (size_t i = 0; i < sizeof kLogStatuses / sizeof kLogStatuses[0]; ++i) {
    const std::string status = kLogStatuses[i].text;
    if (line.compare(13, status.size(), status) == 0) return static_cast<int>(i);
  }
  return -1;
}

// Empty when `text` is good log text; otherwise what is wrong.
inline std::string LogProblem(const std::string& text, bool new_file) {
  std::string problem;
  const std::vector<std::string> entries = LogEntries(text, new_file, &problem);
  if (!problem.empty()) return problem;
  for (size_t i = 0; i < entries.size(); ++i) {
    const std::string& line = entries[i];
    const int status = EntryStatus(line);
    if (status < 0) return "not an entry line: " + line;
    if (line[0] != kLogStatuses[status].mark) return "wrong mark: " + line;
    // The log's own reader (ringhold-log's) reads it back as what it is.
    const verifier::LogLine read = verifier::ReadLogLine(line);
    if (read.kind !=
        (status == 9 ? verifier::LogLine::Kind::kError : verifier::LogLine::Kind::kEntry))
      return "the log's reader does not take: " + line;
    if (std::string(kLogStatuses[status].text) == " - ABORTED       - ") {
      if (i + 1 >= entries.size() || EntryStatus(entries[i + 1]) != 9)
        return "an ABORTED line without its ERR line";
    }
  }
  return "";
}

}  // namespace fuzz

#endif  // TESTS_FUZZ_LOG_CHECK_H_
