// ringhold-log on arbitrary bytes: every line of the input is an ending, a
// part of a header block, an ERR line of an abort or a line named as not
// understood, and nothing else; every ending is counted once, in the text
// and the CSV summary alike; no byte of the input reaches the reports as a
// control; and the log's escaped form reads back to the bytes it stands for.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "tests/fuzz/fuzz_check.h"
#include "tools/log_reader.h"
#include "tools/log_report.h"
#include "tools/log_tally.h"
#include "verifier/activity_log.h"
#include "verifier/log_text.h"

namespace {

// Only printable text (UTF-8 letters included) and the line ends.
bool NoControl(const std::string& text) {
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && byte != '\n' && byte != '\r') || byte == 0x7F) return false;
  }
  return true;
}

uint64_t CsvTotal(const std::string& csv) {
  std::istringstream lines(csv.substr(0, csv.find("\r\n\r\n")));
  std::string line;
  uint64_t total = 0;
  std::getline(lines, line);  // outcome,count
  while (std::getline(lines, line)) total += std::stoull(line.substr(line.rfind(',') + 1));
  return total;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  tools::LogTextSource source(text);
  tools::LogTally log;
  uint64_t problems = 0, orphans = 0;
  FUZZ_CHECK(tools::TallyLog(source, &log, [&](const tools::LogProblem& problem) {
               ++problems;
               if (problem.why == "an ERR line with no ABORTED entry before it") ++orphans;
             }).ok());
  FUZZ_CHECK(problems == log.problems);

  // Every line is accounted for.
  uint64_t lines = 0, others = 0, entries = 0;
  for (size_t pos = 0; pos < text.size(); ++lines) {
    const size_t end = text.find('\n', pos);
    std::string line = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    pos = end == std::string::npos ? text.size() : end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > tools::kLongestLogLine) continue;
    const verifier::LogLine read = verifier::ReadLogLine(line);
    if (read.kind == verifier::LogLine::Kind::kEntry) ++entries;
    if (read.kind != verifier::LogLine::Kind::kEntry &&
        read.kind != verifier::LogLine::Kind::kUnknown)
      ++others;
  }
  uint64_t counted = 0;
  for (const tools::LogDay& day : log.days)
    for (uint64_t count : day.counts) counted += count;
  FUZZ_CHECK(counted == entries);
  FUZZ_CHECK(counted + log.problems + others - orphans == lines);

  // A second reading from the first day finds the same endings.
  uint64_t read_back = 0, errors_read = 0;
  if (!log.days.empty()) {
    FUZZ_CHECK(tools::ReadOutcomes(source, log.days[0], [&](const tools::LogOutcome& outcome) {
                 ++read_back;
                 if (outcome.has_error) ++errors_read;
                 FUZZ_CHECK(outcome.line >= 1 && outcome.line <= lines);
               }).ok());
  }
  FUZZ_CHECK(read_back == counted);
  FUZZ_CHECK(errors_read + orphans <= others);

  std::ostringstream summary, csv, failures;
  const tools::ReportDays days(log, 0);
  FUZZ_CHECK(tools::WriteSummary(summary, "x.log", log, days, false).ok());
  FUZZ_CHECK(tools::WriteSummary(csv, "x.log", log, days, true).ok());
  FUZZ_CHECK(tools::WriteFailures(failures, "x.log", source, log, days).ok());
  // A tally that holds one day reads the rest again: the same reports.
  tools::LogTally one;
  FUZZ_CHECK(tools::TallyLog(
                 source, &one, [](const tools::LogProblem&) {}, 1)
                 .ok());
  const tools::ReportDays again(source, one, "", "06-15");
  std::ostringstream summary_again, csv_again, failures_again;
  FUZZ_CHECK(tools::WriteSummary(summary_again, "x.log", one, again, false).ok());
  FUZZ_CHECK(tools::WriteSummary(csv_again, "x.log", one, again, true).ok());
  FUZZ_CHECK(tools::WriteFailures(failures_again, "x.log", source, one, again).ok());
  FUZZ_CHECK(summary_again.str() == summary.str() && csv_again.str() == csv.str() &&
             failures_again.str() == failures.str());
  FUZZ_CHECK(NoControl(summary.str()) && NoControl(csv.str()) && NoControl(failures.str()));
  FUZZ_CHECK(CsvTotal(csv.str()) == counted);
  FUZZ_CHECK(summary.str().find("\nall" + std::string(18 - std::to_string(counted).size(), ' ') +
                                std::to_string(counted) + "\n") != std::string::npos);
  // The log as two nodes of a board, one tally held and one read again:
  // the board's counts are both nodes', and no control byte shows.
  const std::vector<tools::NodeReport> board = {{"node1", &source, &log, &days},
                                                {"node\x1b"
                                                 "2",
                                                 &source, &one, &again}};
  std::ostringstream board_summary, board_csv, board_failures;
  size_t failed = 0;
  FUZZ_CHECK(tools::WriteBoardSummary(board_summary, board, false, "", &failed).ok());
  FUZZ_CHECK(tools::WriteBoardSummary(board_csv, board, true, "", &failed).ok());
  FUZZ_CHECK(tools::WriteBoardFailures(board_failures, board, "", &failed).ok());
  FUZZ_CHECK(NoControl(board_summary.str()) && NoControl(board_csv.str()) &&
             NoControl(board_failures.str()));
  FUZZ_CHECK(CsvTotal(board_csv.str()) == 2 * counted);
  FUZZ_CHECK(board_summary.str().starts_with(
      summary.str().substr(summary.str().find(':')).insert(0, "node1")));
  for (const std::string& since : {std::string("01-01"), std::string("12-31")}) {
    const size_t from = tools::FirstSince(log, since, "06-15");
    FUZZ_CHECK(from <= log.days.size());
  }

  // The escaped form is a code, not a loss.
  FUZZ_CHECK(verifier::LogFileBytes(verifier::LogFileText(text)) == text);
  return 0;
}
