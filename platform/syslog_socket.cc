/*
 * Formats one log line as a datagram and tries once to hand it to the socket at path_. Send checks
 * the path, has SyslogDatagram build the line from the clock's current time, then opens a socket
 * and sends. The errno of the send picks the result, and no descriptor is kept, so one failed line
 * leaves no state for the next.
 */
#include "platform/syslog_socket.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/unique_fd.h"

namespace platform {

namespace {

// Facility user (1) in the priority's upper bits.
constexpr int kFacilityUser = 1 << 3;

constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

}  // namespace

std::string SyslogDatagram(SyslogPriority priority, const LocalDateTime& now,
                           std::string_view ident, int pid, std::string_view text) {
  // A month outside 1 to 12 is written as "Jan" rather than indexing past the table.
  const int month = now.month >= 1 && now.month <= 12 ? now.month - 1 : 0;
  char head[64];
  std::snprintf(head, sizeof head, "<%d>%s %2d %02d:%02d:%02d ",
                kFacilityUser | static_cast<int>(priority), kMonths[month], now.day % 100,
                now.hour % 100, now.minute % 100, now.second % 100);
  std::string datagram = head;
  datagram += ident;
  datagram += "[" + std::to_string(pid) + "]: ";
  datagram += text;
  if (datagram.size() > kLongestSyslogDatagram) {
    // The byte at cut is the first one dropped. If a three-byte character starts at 1023, byte
    // 1024 is a continuation byte, so cut steps back to 1023 and the whole character goes.
    size_t cut = kLongestSyslogDatagram;
    // Back to the first byte of a character: never half a UTF-8 sequence.
    while (cut > 0 && (static_cast<unsigned char>(datagram[cut]) & 0xC0) == 0x80) --cut;
    datagram.resize(cut);
  }
  return datagram;
}

SyslogSocket::Sent SyslogSocket::Send(SyslogPriority priority, std::string_view text) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // A path that fills sun_path is refused too, leaving room for the terminating zero that the
  // zeroed address supplies.
  if (path_.empty() || path_.size() >= sizeof address.sun_path) return Sent::kNoSocket;
  std::memcpy(address.sun_path, path_.data(), path_.size());
  const std::string datagram = SyslogDatagram(priority, clock_.Now(), ident_, pid_, text);
  const UniqueFd fd(socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd.is_open()) return Sent::kFailed;
  const ssize_t sent =
      sendto(fd.get(), datagram.data(), datagram.size(), MSG_DONTWAIT | MSG_NOSIGNAL,
             reinterpret_cast<const sockaddr*>(&address), sizeof address);
  // Copied at once, before another call can change errno.
  const int error = errno;
  if (sent >= 0) return Sent::kSent;
  switch (error) {
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
    case ENOBUFS:
      return Sent::kWouldBlock;
    case ENOENT:
    case ENOTDIR:
    case ECONNREFUSED:  // a socket file nobody is bound to, or no socket at all
    case EPROTOTYPE:    // a stream socket
    case ENOTSOCK:
      return Sent::kNoSocket;
    default:
      return Sent::kFailed;
  }
}

}  // namespace platform
