/*
 * Builds the text and CSV reports from the days' counts. A report first walks its days to sum them
 * into a Totals, since the heading states sums before the rows and a failed walk then ends the
 * call with nothing written. A second walk writes the day rows, while failures need the log itself
 * read again, as the days hold counts and not single endings. The board reports run the same
 * helpers node by node and add the nodes' totals into the board's. Read errors come back as the
 * returned status.
 */
#include "tools/log_report.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>

#include "platform/block_writer.h"
#include "platform/report_text.h"
#include "platform/visible_text.h"
#include "verifier/activity_log.h"
#include "verifier/log_text.h"

namespace tools {

namespace {

using platform::AppendQuotedText;
using platform::Counted;
using platform::CsvField;
using platform::CsvTextField;
using platform::PadLeft;
using platform::PadRight;
using platform::VisibleText;

// The view takes its length from the array, so the date needs no terminating null. A year above 0
// shows as a suffix, as in "01-02+1".
std::string Label(const LogDay& day) {
  return DayLabel(day.year, std::string_view(day.date.data(), day.date.size()));
}

uint64_t Sum(const LogDay& day) {
  uint64_t sum = 0;
  for (uint64_t count : day.counts) sum += count;
  return sum;
}

// The first lines of a report: the log, what it counts and the days it
// spans, the range --since asked for, and how to read the days after a New
// Year.
void WriteHeading(std::ostream& out, const std::string& name, const LogTally& tally,
                  const LogDay* first, const std::string& what, const std::string& since) {
  // The name is shown as visible text because it comes from outside and may hold control bytes.
  out << VisibleText(name) << ": " << what;
  // `first` is null when no day was walked, and the range is then left out. A single day is still
  // written as a range, "01-02 to 01-02".
  if (first != nullptr) out << ", " << Label(*first) << " to " << Label(tally.last);
  out << "\n";
  if (!since.empty()) out << since << "\n";
  // This goes by the whole tally and not by the days shown, so a range that starts after the New
  // Year still explains its +N.
  if (tally.new_years > 0)
    out << "(the log has no years: a day earlier than the one before it starts a new year;\n"
           " +N marks the days after the log's first N New Years)\n";
}

// The counts of each outcome over `days`, and their first day.
struct Totals {
  // Indexed in the order of verifier::LogOutcomes(), as LogDay's counts are; the writers below
  // pair the two by index.
  std::array<uint64_t, kLogOutcomeCount> all{};
  uint64_t total = 0;
  uint64_t failed = 0;  // not VALIDATED
  LogDay first;
  // Set by the first day walked; `first` has no meaning until then.
  bool any = false;

  // Adds a node's counts to the board's; the first day is not kept.
  void Add(const Totals& node) {
    // `any` stays false too, so a board's Totals is good for its counts alone.
    for (size_t i = 0; i < kLogOutcomeCount; ++i) all[i] += node.all[i];
    total += node.total;
    failed += node.failed;
  }
};

// Adds to what `totals` already holds, so callers pass a fresh one. After a failure it has the
// days read so far, and the callers drop it.
platform::IoStatus CountTotals(const ReportDays& days, Totals* totals) {
  return days.ForEach([&](const LogDay& day) {
    // Must come before `any` is set, or no day would be kept as the first.
    if (!totals->any) totals->first = day;
    totals->any = true;
    for (size_t i = 0; i < kLogOutcomeCount; ++i) totals->all[i] += day.counts[i];
    totals->total += Sum(day);
    // Taken as a difference, so an outcome added to the list later counts as failed by itself: 11
    // runs with 2 VALIDATED give 9.
    totals->failed += Sum(day) - day.counts[kValidatedOutcome];
  });
}

// The text table of the counts: one line an outcome, then "all".
void WriteCountTable(std::ostream& out, const std::array<uint64_t, kLogOutcomeCount>& all,
                     uint64_t total) {
  // Name and count columns make lines of 21 characters, 14 and 7, and "all" uses the same widths
  // to stay aligned.
  const std::vector<std::string>& order = verifier::LogOutcomes();
  for (size_t i = 0; i < order.size(); ++i)
    out << PadRight(order[i], 14) << PadLeft(std::to_string(all[i]), 7) << "\n";
  out << PadRight("all", 14) << PadLeft(std::to_string(total), 7) << "\n";
}

// The CSV rows "outcome,count" of the counts, each after `lead`.
void WriteCountRows(std::ostream& out, const std::string& lead,
                    const std::array<uint64_t, kLogOutcomeCount>& all) {
  // Zero counts are written here, unlike in the day rows, so the table has the same rows for any
  // log.
  const std::vector<std::string>& order = verifier::LogOutcomes();
  for (size_t i = 0; i < order.size(); ++i)
    out << lead << CsvField(order[i]) << ',' << all[i] << "\r\n";
}

// The CSV rows "day,outcome,count" of the days, each after `lead`.
platform::IoStatus WriteDayRows(std::ostream& out, const std::string& lead,
                                const ReportDays& days) {
  const std::vector<std::string>& order = verifier::LogOutcomes();
  return days.ForEach([&](const LogDay& day) {
    // `lead` is already a finished CSV field with its comma, or empty, and must not be quoted
    // again. The label is built once for the day's rows.
    const std::string label = lead + CsvField(Label(day));
    for (size_t i = 0; i < order.size(); ++i) {
      if (day.counts[i] > 0)
        out << label << ',' << CsvField(order[i]) << ',' << day.counts[i] << "\r\n";
    }
  });
}

// One log's summary as text, under its heading naming it `name`.
platform::IoStatus WriteSummaryText(std::ostream& out, const std::string& name,
                                    const LogTally& tally, const ReportDays& days,
                                    const Totals& totals, const std::string& since) {
  // A null first day tells the heading that there is no range to show.
  WriteHeading(out, name, tally, totals.any ? &totals.first : nullptr,
               Counted(totals.total, "run") + " (" + Counted(tally.header_blocks, "header block") +
                   " in the file)",
               since);
  out << "\n";
  WriteCountTable(out, totals.all, totals.total);
  // With no days the report ends after the table of zeros, without a "Per day" title.
  if (!totals.any) return platform::IoStatus::Ok();
  out << "\nPer day:\n";
  const std::vector<std::string>& order = verifier::LogOutcomes();
  return days.ForEach([&](const LogDay& day) {
    std::string line;
    for (size_t i = 0; i < order.size(); ++i) {
      if (day.counts[i] == 0) continue;
      line += (line.empty() ? "" : ", ") + order[i] + " " + std::to_string(day.counts[i]);
    }
    // The blank is added before padding, so a label that fills the column keeps a gap: "12-29" is
    // padded to 9, while "12-29+100" becomes 10 with its blank.
    out << PadRight(Label(day) + " ", 9) << line << "\n";
  });
}

// The rows of the failures from `first` on, each after `lead`.
platform::IoStatus WriteFailureRows(std::ostream& out, LogSource& source, const LogDay& first,
                                    const std::string& lead) {
  // The rows are made in one block and written a block at a time: a log
  // of many failures makes no allocation and no write per row.
  platform::BlockWriter rows(out);
  // Declared outside the lambdas so that `quoted` can keep its capacity from row to row.
  std::string quoted, bytes;
  auto put_quoted = [&](std::string_view text) {
    quoted.clear();
    // Only a backslash starts an escaped form.
    if (text.find('\\') == std::string_view::npos) {
      AppendQuotedText(quoted, text);
    } else {
      // The log's escapes are turned back into bytes before quoting; otherwise their own
      // backslashes would be escaped a second time.
      bytes = verifier::LogFileBytes(text);
      AppendQuotedText(quoted, bytes);
    }
    rows.Append(quoted);
  };
  const platform::IoStatus status = ReadOutcomes(source, first, [&](const LogOutcome& failure) {
    if (failure.outcome_index == kValidatedOutcome) return;
    rows.Append(lead);
    // "line N     MM-DD+Y  HH:MM  OUTCOME         ", at most 96 bytes; a
    // column that is full gets one blank after it all the same.
    char* const head = rows.Room();
    // `at` is the write position and `head` the row's start. The fields are copied straight into
    // the block, so a new or wider column needs the bound above worked out again.
    char* at = head;
    auto put = [&at](std::string_view text) { at = std::copy(text.begin(), text.end(), at); };
    // Pads to a column counted from `head`, or by one blank when the text has reached it.
    auto pad_to = [&at, head](size_t column) {
      at = platform::PutSpaces(at, at < head + column ? head + column - at : 1);
    };
    put("line ");
    // After "line " there are 35 bytes to the limit and a 64-bit number takes at most 20 digits,
    // so the conversion's error is not looked at.
    at = std::to_chars(at, head + 40, failure.line).ptr;
    pad_to(11);
    const size_t day = static_cast<size_t>(at - head);
    put(failure.date);
    if (failure.year > 0) {
      *at++ = '+';
      at = std::to_chars(at, head + 60, failure.year).ptr;
    }
    pad_to(day + 9);
    put(failure.time);
    put("  ");
    const size_t outcome = static_cast<size_t>(at - head);
    put(failure.outcome);
    pad_to(outcome + 14);
    put("  ");
    // Hands the written end back to the block writer, and has to come before the appends below,
    // which continue the row from there.
    rows.End(at);
    // The note stands without quotes, so it can't be taken for a caller who gave that text as a
    // name.
    if (failure.caller.empty()) {
      rows.Append("(no caller named)");
    } else {
      put_quoted(failure.caller);
    }
    if (failure.outcome_index == kAbortedOutcome) {
      rows.Append("  ERR : ");
      // The flag decides, not an empty `error`, so an ERR line without text is not reported as
      // absent.
      if (failure.has_error) {
        put_quoted(failure.error);
      } else {
        rows.Append("(no ERR line)");
      }
    }
    rows.Append("\n");
  });
  // Done whatever the status, so rows made before a read error still reach `out`.
  rows.Flush();
  return status;
}

// Each node's totals, in `totals`, and the board's, their sum. A log that
// cannot be read is named by its index in `failed`.
platform::IoStatus CountBoardTotals(const std::vector<NodeReport>& nodes,
                                    std::vector<Totals>* totals, Totals* board, size_t* failed) {
  totals->assign(nodes.size(), Totals{});
  // `failed` is set before each reading, so after success it holds the last index tried and means
  // something only beside a failing status.
  for (size_t n = 0; n < nodes.size(); ++n) {
    *failed = n;
    const platform::IoStatus status = CountTotals(*nodes[n].days, &(*totals)[n]);
    if (!status.ok()) return status;
    board->Add((*totals)[n]);
  }
  return platform::IoStatus::Ok();
}

// The board's name in the reports of several logs.
std::string BoardName(size_t nodes) {
  return "The board, " + Counted(nodes, "node");
}

std::string FailureCounts(const Totals& totals) {
  return Counted(totals.failed, "run") + " not VALIDATED of " + std::to_string(totals.total);
}

}  // namespace

platform::IoStatus WriteSummary(std::ostream& out, const std::string& name, const LogTally& tally,
                                const ReportDays& days, bool csv, const std::string& since) {
  Totals totals;
  const platform::IoStatus status = CountTotals(days, &totals);
  if (!status.ok()) return status;
  if (!csv) return WriteSummaryText(out, name, tally, days, totals, since);
  out << "outcome,count\r\n";
  WriteCountRows(out, "", totals.all);
  out << "\r\nday,outcome,count\r\n";
  // Without days the second table is just its header row.
  if (!totals.any) return status;
  return WriteDayRows(out, "", days);
}

platform::IoStatus WriteFailures(std::ostream& out, const std::string& name, LogSource& source,
                                 const LogTally& tally, const ReportDays& days,
                                 const std::string& since) {
  Totals totals;
  const platform::IoStatus counted = CountTotals(days, &totals);
  if (!counted.ok()) return counted;
  WriteHeading(out, name, tally, totals.any ? &totals.first : nullptr, FailureCounts(totals),
               since);
  // Saves reading the log again for nothing. Past this line at least one day was walked, so
  // `totals.first` is valid.
  if (totals.failed == 0) return platform::IoStatus::Ok();
  return WriteFailureRows(out, source, totals.first, "");
}

std::vector<std::string> NodeNames(const std::vector<std::string>& logs) {
  std::vector<std::string> names;
  for (const std::string& log : logs) {
    const size_t slash = log.find_last_of('/');
    if (slash == std::string::npos) {
      names.push_back(".");
      continue;
    }
    // "node1//ringhold.log" is in node1; "/ringhold.log" in /.
    size_t end = slash;
    while (end > 0 && log[end - 1] == '/') --end;
    names.push_back(end == 0 ? "/" : log.substr(0, end));
  }
  // Two logs of one directory are named by their paths.
  std::vector<std::string> unique = names;
  // Compares `names` but changes `unique`: replacing in place would rename the first of two equal
  // names and leave the second with no match.
  for (size_t i = 0; i < names.size(); ++i) {
    for (size_t j = 0; j < names.size(); ++j) {
      if (i != j && names[i] == names[j]) unique[i] = logs[i];
    }
  }
  return unique;
}

platform::IoStatus WriteBoardSummary(std::ostream& out, const std::vector<NodeReport>& nodes,
                                     bool csv, const std::string& since, size_t* failed) {
  std::vector<Totals> totals;
  Totals board;
  const platform::IoStatus counted = CountBoardTotals(nodes, &totals, &board, failed);
  if (!counted.ok()) return counted;
  if (csv) {
    out << "outcome,count\r\n";
    WriteCountRows(out, "", board.all);
    out << "\r\nnode,outcome,count\r\n";
    for (size_t n = 0; n < nodes.size(); ++n)
      WriteCountRows(out, CsvTextField(VisibleText(nodes[n].name)) + ",", totals[n].all);
    out << "\r\nnode,day,outcome,count\r\n";
    for (size_t n = 0; n < nodes.size(); ++n) {
      *failed = n;
      // A node without days adds no rows here, though it has its zeros in the table above.
      if (!totals[n].any) continue;
      const platform::IoStatus status =
          WriteDayRows(out, CsvTextField(VisibleText(nodes[n].name)) + ",", *nodes[n].days);
      if (!status.ok()) return status;
    }
    return platform::IoStatus::Ok();
  }
  // Written once for the whole report, which is why each node's summary gets an empty `since`.
  if (!since.empty()) out << since << "\n\n";
  for (size_t n = 0; n < nodes.size(); ++n) {
    *failed = n;
    const platform::IoStatus status =
        WriteSummaryText(out, nodes[n].name, *nodes[n].tally, *nodes[n].days, totals[n], "");
    if (!status.ok()) return status;
    out << "\n";
  }
  out << BoardName(nodes.size()) << ": " << Counted(board.total, "run") << "\n\n";
  WriteCountTable(out, board.all, board.total);
  return platform::IoStatus::Ok();
}

platform::IoStatus WriteBoardFailures(std::ostream& out, const std::vector<NodeReport>& nodes,
                                      const std::string& since, size_t* failed) {
  std::vector<Totals> totals;
  Totals board;
  const platform::IoStatus counted = CountBoardTotals(nodes, &totals, &board, failed);
  if (!counted.ok()) return counted;
  // The names are measured as shown, since escaping lengthens them, and before any row is written,
  // so that all nodes' rows line up.
  size_t width = 0;
  std::vector<std::string> shown;
  for (const NodeReport& node : nodes) {
    shown.push_back(VisibleText(node.name));
    width = std::max(width, shown.back().size());
  }
  if (!since.empty()) out << since << "\n";
  // All headings, the board's included, come before the first failure row.
  for (size_t n = 0; n < nodes.size(); ++n) {
    WriteHeading(out, nodes[n].name, *nodes[n].tally, totals[n].any ? &totals[n].first : nullptr,
                 FailureCounts(totals[n]), "");
  }
  out << BoardName(nodes.size()) << ": " << FailureCounts(board) << "\n";
  if (board.failed == 0) return platform::IoStatus::Ok();
  out << "\n";
  for (size_t n = 0; n < nodes.size(); ++n) {
    *failed = n;
    // Skips a needless reading of this node's log; the others are read from their own first day.
    if (totals[n].failed == 0) continue;
    const platform::IoStatus status =
        WriteFailureRows(out, *nodes[n].source, totals[n].first, PadRight(shown[n], width) + "  ");
    if (!status.ok()) return status;
  }
  return platform::IoStatus::Ok();
}

}  // namespace tools
