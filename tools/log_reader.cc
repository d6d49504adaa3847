/*
 * Turns a log's bytes, from a given line on, into endings handed to a callback. ReadOutcomes pulls
 * lines from LogLines, which refills one buffer from a LogSource, and dates each entry through
 * LogYears. A line is a view into that buffer or into the kept start of a long line, so the next
 * call of Next() may overwrite it. A failed read stops the loop just as the log's end does; the
 * returned status tells them apart.
 */
#include "tools/log_reader.h"

#include "verifier/activity_log.h"

namespace tools {

namespace {

using verifier::LogLine;

// How much of the log is read at a time.
constexpr size_t kPiece = 256 * 1024;

}  // namespace

platform::IoStatus LogFileSource::Open(const std::string& name) {
  platform::IoStatus status = file_.Open(name, platform::DosFile::Mode::kRead);
  // The length is taken once, so a reading stops there even if the file grows meanwhile.
  if (status.ok()) status = file_.Size(&size_);
  return status;
}

platform::IoStatus LogFileSource::ReadAt(uint64_t offset, char* data, size_t size) {
  return file_.ReadAt(offset, data, size);
}

platform::IoStatus LogTextSource::ReadAt(uint64_t offset, char* data, size_t size) {
  // The offset is checked first so that the subtraction cannot wrap; offset + size could overflow.
  if (offset > text_.size() || size > text_.size() - offset)
    return platform::IoStatus::Short(platform::kShortRead);
  std::memcpy(data, text_.data() + offset, size);
  return platform::IoStatus::Ok();
}

LogLines::LogLines(LogSource& source, uint64_t offset, uint64_t number)
    : source_(source),
      // A small log needs no whole piece; a long line needs room to be
      // told long.
      buffer_(static_cast<size_t>(std::min<uint64_t>(
          kPiece, source.Size() - std::min(offset, source.Size()) + kLongestLogLine + 2))),
      at_(offset),
      number_(number - 1) {}

bool LogLines::TakeLong() {
  start_ = at_ - (end_ - begin_);
  ++number_;
  // Next() comes here with at least 4098 bytes and no LF among them, so there are 4096 to copy,
  // and the length stays over the limit even without a CR: 4098 - 1 = 4097.
  long_.assign(buffer_.data() + begin_, kLongestLogLine);
  length_ = 0;
  char last = 0;
  for (;;) {
    const char* from = buffer_.data() + begin_;
    const void* lf = std::memchr(from, '\n', end_ - begin_);
    const size_t size = lf != nullptr ? static_cast<const char*>(lf) - from : end_ - begin_;
    // Kept across refills, since a CR may end one piece and its LF begin the next.
    if (size > 0) last = from[size - 1];
    length_ += size;
    begin_ += size;
    if (lf != nullptr) {
      ++begin_;
      break;
    }
    if (at_ == source_.Size() || !status_.ok()) break;
    Refill();
  }
  if (last == '\r') --length_;
  line_ = long_;
  return status_.ok();
}

void LogLines::Refill() {
  const size_t left = end_ - begin_;
  std::memmove(buffer_.data(), buffer_.data() + begin_, left);
  begin_ = 0;
  end_ = left;
  const size_t want =
      static_cast<size_t>(std::min<uint64_t>(buffer_.size() - left, source_.Size() - at_));
  status_ = source_.ReadAt(at_, buffer_.data() + left, want);
  // at_ and end_ are still unmoved here, so at_ remains the file offset of buffer_[end_].
  if (!status_.ok()) return;
  at_ += want;
  end_ += want;
}

std::string DayLabel(int year, std::string_view date) {
  return year == 0 ? std::string(date) : std::string(date) + "+" + std::to_string(year);
}

platform::IoStatus ReadOutcomes(LogSource& source, const LogDayStart& day,
                                const std::function<void(const LogOutcome&)>& outcome) {
  LogLines lines(source, day.offset, day.line);
  LogYears years(day);
  // An ABORTED entry waits for the line after it, which may be its ERR
  // line; its texts are kept, since the piece they were read in may not be.
  LogOutcome aborted;
  bool waiting = false;
  std::string date, time, caller;
  while (lines.Next()) {
    const LogLine read =
        lines.length() > kLongestLogLine ? LogLine{} : verifier::ReadLogLine(lines.line());
    if (waiting) {
      waiting = false;
      if (read.kind == LogLine::Kind::kError) {
        aborted.has_error = true;
        aborted.error = read.rest;
        outcome(aborted);
        continue;
      }
      outcome(aborted);
    }
    if (read.kind != LogLine::Kind::kEntry) continue;
    LogOutcome ending;
    ending.line = lines.number();
    // Called for entries alone and in file order, since each call compares with the date before.
    ending.year = years.Of(read.date);
    ending.date = read.date;
    ending.time = read.time;
    ending.outcome = read.outcome;
    ending.outcome_index = read.outcome_index;
    ending.caller = read.rest;
    if (read.outcome_index != kAbortedOutcome) {
      outcome(ending);
      continue;
    }
    date.assign(read.date);
    time.assign(read.time);
    caller.assign(read.rest);
    // The whole copy also clears has_error and error left from an earlier ABORTED entry.
    aborted = ending;
    aborted.date = date;
    aborted.time = time;
    aborted.caller = caller;
    waiting = true;
  }
  // An ABORTED entry on the last line read has no successor to release it.
  if (waiting) outcome(aborted);
  return lines.status();
}

}  // namespace tools
