// The system log (syslog), where a sysop looks first: the journal or
// /var/log/syslog. A seam: SyslogSocket (syslog_socket.h) is the real one,
// fakes::RecordingSystemLog the tests'.
#ifndef PLATFORM_SYSTEM_LOG_H_
#define PLATFORM_SYSTEM_LOG_H_

#include <string_view>

namespace platform {

// The severities this system writes at (RFC 5424's numbers).
enum class SyslogPriority : int {
  kWarning = 4,
  kInfo = 6,
};

class SystemLog {
 public:
  virtual ~SystemLog() = default;
  // One line of `text` (UTF-8 without control bytes) at `priority`. Never
  // waits: a line the system log cannot take at once is dropped, and where
  // there is no system log nothing happens.
  virtual void Write(SyslogPriority priority, std::string_view text) = 0;
};

}  // namespace platform

#endif  // PLATFORM_SYSTEM_LOG_H_
