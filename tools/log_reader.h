// ringhold-log's reading of ringhold's activity log: its lines as the door
// writes them (see verifier/activity_log.h), from a place in it on, and
// the years of their days.
//
// A board's log only grows, so it is read as a stream, in pieces of a fixed
// size, and nothing is kept per line. A line longer than kLongestLogLine is
// not understood; only its first bytes are kept to name it.
//
// The log has no years. Read from its first entry on, a day earlier than
// the one before it starts a new year; a day after the first such New Year
// is shown with the count of New Years after it: 01-02+1. Days therefore
// come in the file in the order of the report.
#ifndef TOOLS_LOG_READER_H_
#define TOOLS_LOG_READER_H_

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_file.h"
#include "platform/io_status.h"

namespace tools {

// The longest line the log's reader takes, without its CR LF.
constexpr size_t kLongestLogLine = 4096;

// The outcomes, indexed as verifier::LogOutcomes() lists them: how many,
// VALIDATED first and ABORTED last.
constexpr size_t kLogOutcomeCount = 9;
constexpr size_t kValidatedOutcome = 0;
constexpr size_t kAbortedOutcome = kLogOutcomeCount - 1;

// Where the log's bytes come from: the file, or a text in the tests.
class LogSource {
 public:
  virtual ~LogSource() = default;
  // The bytes there are to read (a door appending meanwhile adds whole
  // lines after them).
  virtual uint64_t Size() const = 0;
  // Reads exactly `size` bytes at `offset`.
  virtual platform::IoStatus ReadAt(uint64_t offset, char* data, size_t size) = 0;
};

// The log file, opened through the door's own name lookup.
class LogFileSource : public LogSource {
 public:
  platform::IoStatus Open(const std::string& name);
  uint64_t Size() const override { return size_; }
  platform::IoStatus ReadAt(uint64_t offset, char* data, size_t size) override;
  int fd() const { return file_.fd(); }

 private:
  platform::DosFile file_;
  uint64_t size_ = 0;
};

// A log held in memory.
class LogTextSource : public LogSource {
 public:
  explicit LogTextSource(std::string_view text) : text_(text) {}
  uint64_t Size() const override { return text_.size(); }
  platform::IoStatus ReadAt(uint64_t offset, char* data, size_t size) override;

 private:
  std::string_view text_;
};

// The lines of a log from a place in it on, read a piece at a time. A line
// longer than kLongestLogLine comes as its first kLongestLogLine bytes, with
// its whole length. Next() is here in the header: a reading calls it once
// a line.
class LogLines {
 public:
  // From the line numbered `number` (from 1) that starts at `offset`.
  LogLines(LogSource& source, uint64_t offset, uint64_t number);

  // The next line, without its CR LF; false at the end or when the log
  // cannot be read (status()).
  bool Next() {
    for (;;) {
      const char* from = buffer_.data() + begin_;
      const void* lf = std::memchr(from, '\n', end_ - begin_);
      if (lf != nullptr) {
        const size_t size = static_cast<const char*>(lf) - from;
        Take(std::string_view(from, size), size + 1);
        return true;
      }
      if (end_ - begin_ > kLongestLogLine + 1) return TakeLong();
      if (at_ == source_.Size() || !status_.ok()) {
        if (begin_ == end_ || !status_.ok()) return false;
        Take(std::string_view(from, end_ - begin_), end_ - begin_);
        return true;
      }
      Refill();
    }
  }

  std::string_view line() const { return line_; }
  uint64_t number() const { return number_; }
  uint64_t start() const { return start_; }  // where the line starts in the file
  uint64_t length() const { return length_; }
  const platform::IoStatus& status() const { return status_; }

 private:
  // The line of `size` bytes at begin_, which `used` bytes end.
  void Take(std::string_view line, size_t used) {
    start_ = at_ - (end_ - begin_);
    ++number_;
    begin_ += used;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line_ = line;
    length_ = line.size();
  }
  // A line too long to be one of the log's: its first bytes are kept, the
  // rest is passed over up to its LF.
  bool TakeLong();
  // Moves what is left to the front and reads as much as fits after it.
  void Refill();

  LogSource& source_;
  std::vector<char> buffer_;
  size_t begin_ = 0, end_ = 0;  // the bytes of buffer_ not yet taken
  uint64_t at_;                 // the file's offset of buffer_[end_]
  uint64_t number_;
  std::string_view line_;
  std::string long_;
  uint64_t start_ = 0, length_ = 0;
  platform::IoStatus status_ = platform::IoStatus::Ok();
};

// Where a day starts in the log, for a reading from there on.
struct LogDayStart {
  int year = 0;                // New Years since the log's first entry
  std::array<char, 5> date{};  // MM-DD
  uint64_t offset = 0;         // where its first ending's line starts
  uint64_t line = 0;           // that line's number
};

// The years of the log's days, counted as they come: a day earlier than the
// one before it starts a new year.
class LogYears {
 public:
  LogYears() = default;
  // Counting on from `day`.
  explicit LogYears(const LogDayStart& day) : year_(day.year), last_(day.date), started_(true) {}

  // The year of the entry of `date` (MM-DD) that comes next.
  int Of(std::string_view date) {
    if (started_ && date < std::string_view(last_.data(), last_.size())) ++year_;
    std::copy_n(date.begin(), last_.size(), last_.begin());
    started_ = true;
    return year_;
  }

 private:
  int year_ = 0;
  std::array<char, 5> last_{};
  bool started_ = false;
};

// A day as the report shows it: MM-DD, with "+N" after the log's first N
// New Years.
std::string DayLabel(int year, std::string_view date);

// One ending of a run, as the failures list shows it. The texts are valid
// during the call that hands it over.
struct LogOutcome {
  uint64_t line = 0;            // its line in the file, from 1
  int year = 0;                 // New Years since the log's first entry
  std::string_view date, time;  // MM-DD, HH:MM
  std::string_view outcome;     // the status's words: "VALIDATED", "NO CONNECT", ...
  size_t outcome_index = 0;     // its index in LogOutcomes()
  std::string_view caller;      // the caller's field in the log's escaped form
  bool has_error = false;       // an ABORTED entry followed by its ERR line
  std::string_view error;       // that ERR line's reason, in the escaped form
};

// Reads the log from `day`'s first line on and hands every ending to
// `outcome`, an ABORTED one with the ERR line after it.
platform::IoStatus ReadOutcomes(LogSource& source, const LogDayStart& day,
                                const std::function<void(const LogOutcome&)>& outcome);

}  // namespace tools

#endif  // TOOLS_LOG_READER_H_
