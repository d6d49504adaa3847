// The system log's socket, /dev/log: one datagram a line, in the form the
// C library's syslog(3) sends (RFC 3164): "<PRI>Mmm dd hh:mm:ss
// IDENT[PID]: TEXT", facility user, the time the local time of the clock.
//
// Not syslog(3) itself: it sends on a blocking socket, so a system log that
// has stopped reading (a stalled journald, a full queue) holds the program
// in send(2) for as long as that lasts, and after a failure it opens the
// socket again and sends once more. A door must not hang on its way out:
// here the socket is non-blocking and the send too (MSG_DONTWAIT), a line
// the socket cannot take at once is dropped, and where there is no socket
// (no file, nobody bound to it, not a datagram socket) nothing is sent and
// nothing is said. Each line opens a socket of its own and closes it.
#ifndef PLATFORM_SYSLOG_SOCKET_H_
#define PLATFORM_SYSLOG_SOCKET_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "platform/clock.h"
#include "platform/system_log.h"

namespace platform {

// The longest datagram sent, RFC 3164's bound; a longer line is cut at the
// start of a UTF-8 character.
constexpr size_t kLongestSyslogDatagram = 1024;

// "<PRI>Mmm dd hh:mm:ss IDENT[PID]: TEXT" for facility user, the day padded
// with a blank as syslog(3) writes it ("Jan  5"), cut to
// kLongestSyslogDatagram.
std::string SyslogDatagram(SyslogPriority priority, const LocalDateTime& now,
                           std::string_view ident, int pid, std::string_view text);

class SyslogSocket final : public SystemLog {
 public:
  enum class Sent {
    kSent,
    kWouldBlock,  // the socket's queue is full: the line is dropped
    kNoSocket,    // nothing at the path takes datagrams
    kFailed,      // any other error of the send
  };

  // Lines as `ident`[`pid`], timed by `clock`, to the socket at `path`.
  SyslogSocket(Clock& clock, std::string ident, int pid, std::string path = "/dev/log")
      : clock_(clock), ident_(std::move(ident)), pid_(pid), path_(std::move(path)) {}

  void Write(SyslogPriority priority, std::string_view text) override { Send(priority, text); }
  // Write, saying what became of the line.
  Sent Send(SyslogPriority priority, std::string_view text);

 private:
  Clock& clock_;
  std::string ident_;
  int pid_;
  std::string path_;
};

}  // namespace platform

#endif  // PLATFORM_SYSLOG_SOCKET_H_
