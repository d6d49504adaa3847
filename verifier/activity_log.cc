#include "verifier/activity_log.h"

#include <cerrno>
#include <cstdio>

#include "platform/dos_file.h"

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
  entry += " " + DateField(now) + " " + TimeField(now) + state_.logStatus;
  if (state_.logWithCaller) {
    entry += state_.CallerName();
    if (!state_.dialNumber.empty()) entry += " at " + state_.dialNumber;
  }
  return entry;
}

void ActivityLog::WriteEntry() {
  const std::string entry = ComposeEntry();
  state_.logWithCaller = false;
  state_.logMark = ' ';

  const std::string& name = settings_.LOGPATH;
  if (name.empty()) {
    errors_ << "ringhold: log entry not written (no log file is named, LOGPATH is not set): "
            << entry << "\n";
    return;
  }
  // Made exclusively, a new file gets its header from exactly one writer.
  platform::DosFile file;
  bool is_new = true;
  platform::IoStatus status = file.Open(name, platform::DosFile::Mode::kCreateNew);
  if (!status.ok() && status.sys_errno == EEXIST) {
    is_new = false;
    status = file.Open(name, platform::DosFile::Mode::kAppend);
  }
  if (status.ok()) {
    const std::string text = (is_new ? HeaderBlock() : std::string()) + entry + "\r\n";
    status = file.Append(text.data(), text.size());
    platform::IoStatus closed = file.Close();
    if (status.ok()) status = closed;
  }
  if (!status.ok()) {
    errors_ << "ringhold: log entry not written to " << name << " (" << status.Reason()
            << "): " << entry << "\n";
  }
}

}  // namespace verifier
