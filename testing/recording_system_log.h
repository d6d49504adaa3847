// Test double of the system log: remembers every line written, with its
// priority, in order.
#ifndef TESTING_RECORDING_SYSTEM_LOG_H_
#define TESTING_RECORDING_SYSTEM_LOG_H_

#include <string>
#include <string_view>
#include <vector>

#include "platform/system_log.h"

namespace fakes {

struct SystemLogLine {
  platform::SyslogPriority priority;
  std::string text;
  bool operator==(const SystemLogLine&) const = default;
};

class RecordingSystemLog : public platform::SystemLog {
 public:
  void Write(platform::SyslogPriority priority, std::string_view text) override {
    lines_.push_back({priority, std::string(text)});
  }
  const std::vector<SystemLogLine>& lines() const { return lines_; }

 private:
  std::vector<SystemLogLine> lines_;
};

}  // namespace fakes

#endif  // TESTING_RECORDING_SYSTEM_LOG_H_
