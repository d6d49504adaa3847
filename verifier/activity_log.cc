#include "verifier/activity_log.h"

#include <cstdio>
#include <cstring>
#include <iterator>
#include <utility>

#include "platform/append_file.h"
#include "platform/program_version.h"
#include "platform/visible_text.h"
#include "verifier/log_text.h"

namespace verifier {

namespace {

std::string TwoDigits(int value) {
  char text[8];
  std::snprintf(text, sizeof text, "%02d", value % 100);
  return text;
}

// The header line up to its date: "%%% ", the version, " Log File % ".
const std::string& HeaderStart() {
  static const std::string start = std::string("%%% ") + platform::kProgramVersion + " Log File % ";
  return start;
}
constexpr size_t kFrameWidth = 48;

// The nine status texts of an ending, 19 characters each.
constexpr const char* kEntryStatuses[] = {
    kStatusValidated,  kStatusNotValidated, kStatusNoConnect,
    kStatusPhoneDupe,  kStatusUserAbort,    kStatusLongDistance,
    kStatusInactivity, kStatusLostCarrier,  kStatusAborted,
};
constexpr size_t kStatusWidth = 19;

// MM-DD and HH:MM, the first five characters of MM-DD-YYYY and HH:MM:SS.
std::string DateField(const platform::LocalDateTime& now) {
  return TwoDigits(now.month) + "-" + TwoDigits(now.day);
}
std::string TimeField(const platform::LocalDateTime& now) {
  return TwoDigits(now.hour) + ":" + TwoDigits(now.minute);
}

bool TwoDigitsIn(std::string_view text, size_t at, int low, int high) {
  if (text.size() < at + 2) return false;
  const char a = text[at], b = text[at + 1];
  if (a < '0' || a > '9' || b < '0' || b > '9') return false;
  const int value = (a - '0') * 10 + (b - '0');
  return value >= low && value <= high;
}

// MM-DD and HH:MM at `at` and `at` + 6, with `gap` between them.
bool DateAndTimeIn(std::string_view text, size_t at, std::string_view gap) {
  const size_t time = at + 5 + gap.size();
  return text.size() >= time + 5 && TwoDigitsIn(text, at, 1, 12) && text[at + 2] == '-' &&
         TwoDigitsIn(text, at + 3, 1, 31) && text.substr(at + 5, gap.size()) == gap &&
         TwoDigitsIn(text, time, 0, 23) && text[time + 2] == ':' &&
         TwoDigitsIn(text, time + 3, 0, 59);
}

// " - NOT VALIDATED - " is "NOT VALIDATED".
std::string StatusWords(std::string_view status) {
  std::string_view words = status.substr(3, status.size() - 6);
  while (!words.empty() && words.back() == ' ') words.remove_suffix(1);
  return std::string(words);
}

LogLine Unknown(const char* why) {
  LogLine read;
  read.rest = why;
  return read;
}

constexpr char kFrame[] = "%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%";
static_assert(sizeof kFrame - 1 == kFrameWidth);

}  // namespace

void ActivityLog::ComposeHeader() {
  const platform::LocalDateTime now = clock_.Now();
  header_ = HeaderStart() + DateField(now) + " % " + TimeField(now) + " %%%";
}

std::string ActivityLog::HeaderBlock() const {
  const std::string frame(kFrameWidth, '%');
  return "\r\n" + frame + "\r\n" + header_ + "\r\n" + frame + "\r\n\r\n";
}

std::string ActivityLog::ComposeEntry() {
  const platform::LocalDateTime now = clock_.Now();
  std::string entry(1, state_.logMark);
  // The ERR line's detail may be a name from rv.cfg, and the name and the
  // number come from the caller's record: their control bytes are written
  // as visible text, so nobody can forge a log line.
  entry += " " + DateField(now) + " " + TimeField(now) + LogFileText(state_.logStatus);
  if (state_.logWithCaller) {
    entry += LogFileText(state_.CallerName());
    if (!state_.dialNumber.named().empty())
      entry += " at " + LogFileText(state_.dialNumber.named());
  }
  return entry;
}

void ActivityLog::NoteEnding() {
  const std::string_view status = state_.logStatus;
  const std::string_view err(kStatusErr, sizeof kStatusErr - 1);
  if (status.substr(0, err.size()) == err) {
    ending_.error = true;
    ending_.detail = std::string(status.substr(err.size()));
    return;
  }
  ending_ = LoggedEnding();
  ending_.words = status.size() >= 6 ? StatusWords(status) : std::string(status);
  ending_.with_caller = state_.logWithCaller;
  if (state_.logWithCaller) {
    ending_.caller = state_.CallerName();
    ending_.number = state_.dialNumber.named();
  }
  ending_.written = true;
}

void ActivityLog::WriteEntry() {
  const std::string entry = ComposeEntry();
  NoteEnding();
  state_.logWithCaller = false;
  state_.logMark = ' ';

  const std::string& name = settings_.LOGPATH;
  if (name.empty()) {
    errors_ << "ringhold: log entry not written (no log file is named, "
            << SettingName(&VerifierSettings::LOGPATH)
            << " is not set): " << platform::TerminalSafeText(entry) << "\n";
    return;
  }
  held_ += entry + "\r\n";
  if (!holding_) WriteHeldEntries();
}

void ActivityLog::WriteHeldEntries() {
  holding_ = false;
  if (held_.empty()) return;
  const std::string text = std::move(held_);
  held_.clear();
  // One whole addition: a new file is made with its header block and the
  // entries in it, an existing one gets them under a lock, and a write that
  // fails part-way is taken back, so no torn line is left.
  const std::string& name = settings_.LOGPATH;
  const platform::IoStatus status =
      platform::AppendWhole(name, HeaderBlock(), text, platform::FileGuard::kSharedDirectory);
  if (status.ok()) return;
  for (size_t pos = 0; pos < text.size();) {
    const size_t end = text.find("\r\n", pos);
    errors_ << "ringhold: log entry not written to " << TerminalLogText(name) << " ("
            << status.Reason() << "): " << platform::TerminalSafeText(text.substr(pos, end - pos))
            << "\n";
    pos = end + 2;
  }
}

const std::vector<std::string>& LogOutcomes() {
  static const std::vector<std::string> outcomes = [] {
    std::vector<std::string> words;
    for (const char* status : kEntryStatuses) words.push_back(StatusWords(status));
    return words;
  }();
  return outcomes;
}

LogLine ReadLogLine(std::string_view line) {
  LogLine read;
  if (line.empty()) {
    read.kind = LogLine::Kind::kEmpty;
    return read;
  }
  if (line == std::string_view(kFrame, kFrameWidth)) {
    read.kind = LogLine::Kind::kFrame;
    return read;
  }
  if (line[0] == '%') {
    const size_t start = HeaderStart().size();
    if (line.size() != kFrameWidth || line.substr(0, start) != HeaderStart() ||
        !DateAndTimeIn(line, start, " % ") || line.substr(start + 13) != " %%%")
      return Unknown("neither the header line nor its frame");
    read.kind = LogLine::Kind::kHeader;
    read.date = line.substr(start, 5);
    read.time = line.substr(start + 8, 5);
    return read;
  }
  // "M MM-DD HH:MM" and the status.
  if (line.size() < 13 || line[1] != ' ' || !DateAndTimeIn(line, 2, " "))
    return Unknown("no date and time where an entry has them");
  read.mark = line[0];
  read.date = line.substr(2, 5);
  read.time = line.substr(8, 5);
  const std::string_view status = line.substr(13);
  if (status.substr(0, sizeof kStatusErr - 1) ==
      std::string_view(kStatusErr, sizeof kStatusErr - 1)) {
    read.kind = LogLine::Kind::kError;
    read.rest = status.substr(sizeof kStatusErr - 1);
    return read;
  }
  const std::string_view text = status.substr(0, kStatusWidth);
  for (size_t i = 0; i < std::size(kEntryStatuses); ++i) {
    // The first letter of the words tells most of them apart.
    if (text.size() == kStatusWidth && text[3] == kEntryStatuses[i][3] &&
        std::memcmp(text.data(), kEntryStatuses[i], kStatusWidth) == 0) {
      read.kind = LogLine::Kind::kEntry;
      read.outcome = LogOutcomes()[i];
      read.outcome_index = i;
      read.rest = status.substr(kStatusWidth);
      return read;
    }
  }
  return Unknown("no status text of the log after the date and time");
}

}  // namespace verifier
