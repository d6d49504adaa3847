#include "verifier/activity_log.h"

#include <cstdio>
#include <utility>

#include "platform/append_file.h"
#include "verifier/log_text.h"

namespace verifier {

namespace {

std::string TwoDigits(int value) {
  char text[8];
  std::snprintf(text, sizeof text, "%02d", value % 100);
  return text;
}

// MM-DD and HH:MM, the first five characters of MM-DD-YYYY and HH:MM:SS.
std::string DateField(const platform::LocalDateTime& now) {
  return TwoDigits(now.month) + "-" + TwoDigits(now.day);
}
std::string TimeField(const platform::LocalDateTime& now) {
  return TwoDigits(now.hour) + ":" + TwoDigits(now.minute);
}

}  // namespace

void ActivityLog::ComposeHeader() {
  const platform::LocalDateTime now = clock_.Now();
  header_ = "%%% Ringhold v0.50b Log File % " + DateField(now) + " % " + TimeField(now) + " %%%";
}

std::string ActivityLog::HeaderBlock() const {
  const std::string frame(48, '%');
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
    if (!state_.dialNumber.empty()) entry += " at " + LogFileText(state_.dialNumber);
  }
  return entry;
}

void ActivityLog::WriteEntry() {
  const std::string entry = ComposeEntry();
  state_.logWithCaller = false;
  state_.logMark = ' ';

  const std::string& name = settings_.LOGPATH;
  if (name.empty()) {
    errors_ << "ringhold: log entry not written (no log file is named, "
            << SettingName(&VerifierSettings::LOGPATH)
            << " is not set): " << TerminalSafeText(entry) << "\n";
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
    errors_ << "ringhold: log entry not written to " << name << " (" << status.Reason()
            << "): " << TerminalSafeText(text.substr(pos, end - pos)) << "\n";
    pos = end + 2;
  }
}

}  // namespace verifier
