/*
 * Takes a request file out of a node's directory and later puts a result file where the DOS side
 * looks for it. A request passes from IsRequestName through TakeRequest to ParseRequestToken; its
 * result is built by FormatResult and stored by WriteResult, which needs the request's file name
 * again to choose the letter case. File operations go through the descriptor that NodeDirectory
 * holds, so they stay in the directory that was opened even if its path later leads elsewhere.
 */
#include "bridge/door_request.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/unique_fd.h"
#include "platform/visible_text.h"

namespace bridge {
namespace {

bool SameFolded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (platform::UpperCaseAscii(a[i]) != platform::UpperCaseAscii(b[i])) return false;
  }
  return true;
}

bool IsTokenCharacter(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The result's name in the letter case of the request's: a DOS side that
// made "ringhold.req" finds "ringhold.res" beside it.
std::string ResultNameFor(const std::string& request_name) {
  // One small letter is enough: "RingHold.Req" gets "ringhold.res".
  bool lower = false;
  for (char c : request_name) lower = lower || (c >= 'a' && c <= 'z');
  return lower ? platform::LowerCaseAscii(kResultName) : std::string(kResultName);
}

void RemoveCaseVariants(const NodeDirectory& dir, const std::string& keep) {
  for (const std::string& name : dir.Names()) {
    if (name != keep && SameFolded(name, keep)) unlinkat(dir.fd(), name.c_str(), 0);
  }
}

// A new file of its own in the directory, for the result before it is
// renamed into place; none, with errno, when none can be made.
platform::UniqueFd CreateTemporary(const NodeDirectory& dir, std::string* name) {
  // Kept between calls, so that each try has a new number; the process id keeps two running
  // bridges apart.
  static unsigned counter = 0;
  for (int tries = 0; tries < 100; ++tries) {
    *name = ".ringhold-bridge." + std::to_string(getpid()) + "." + std::to_string(++counter);
    platform::UniqueFd fd(openat(dir.fd(), name->c_str(),
                                 O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    // Only a name already taken is worth another try; other errors go back at once, with errno for
    // WriteResult's message.
    if (fd.is_open() || errno != EEXIST) return fd;
  }
  return platform::UniqueFd();
}

}  // namespace

bool IsRequestName(std::string_view name) {
  return SameFolded(name, kRequestName);
}

bool ParseRequestToken(std::string_view contents, std::string* token) {
  // Ctrl-Z, the DOS end-of-text mark, ends the line as CR and LF do. For "  abc9 \r\nmore" `end`
  // is 7, and trimming leaves the four characters "abc9".
  size_t end = 0;
  while (end < contents.size() && contents[end] != '\r' && contents[end] != '\n' &&
         contents[end] != '\x1a')
    ++end;
  std::string_view line = contents.substr(0, end);
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
  if (line.empty() || line.size() > kMaxTokenLength) return false;
  for (char c : line) {
    if (!IsTokenCharacter(c)) return false;
  }
  token->assign(line);
  return true;
}

// Only `what` is escaped; the token goes in as it is, so it has to be a parsed one or kNoToken.
std::string FormatResult(const std::string& token, int code, const std::string& what) {
  return token + " " + std::to_string(code) + "\r\n" + platform::ConsoleText(what) + "\r\n";
}

Taken TakeRequest(const NodeDirectory& dir, const std::string& name, std::string* contents,
                  std::string* why) {
  contents->clear();
  // O_NONBLOCK keeps the open of a FIFO without a writer from hanging. O_NOFOLLOW makes a symbolic
  // link fail with ELOOP.
  const platform::UniqueFd request(
      openat(dir.fd(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  const int fd = request.get();
  if (fd < 0) {
    if (errno == ENOENT) return Taken::kGone;
    *why = errno == ELOOP ? "the request is a symbolic link"
                          : std::string("the request cannot be read: ") + std::strerror(errno);
    unlinkat(dir.fd(), name.c_str(), 0);
    return Taken::kRefused;
  }
  struct stat st;
  Taken result = Taken::kTaken;
  // Asked of the open descriptor, not the name, so the file checked is the file read.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    *why = "the request is not a plain file";
    result = Taken::kRefused;
  } else {
    // One byte more than allowed: a count of 257 shows that the file is too long without reading
    // the rest of it.
    char buffer[kMaxRequestSize + 1];
    size_t got = 0;
    while (got < sizeof buffer) {
      const ssize_t n = read(fd, buffer + got, sizeof buffer - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        *why = std::string("the request cannot be read: ") + std::strerror(errno);
        result = Taken::kRefused;
        break;
      }
      if (n == 0) break;
      got += static_cast<size_t>(n);
    }
    if (result == Taken::kTaken && got > kMaxRequestSize) {
      *why = "the request is longer than " + std::to_string(kMaxRequestSize) + " bytes";
      result = Taken::kRefused;
    }
    if (result == Taken::kTaken) contents->assign(buffer, got);
  }
  // Refused requests go too, or they would be found again.
  unlinkat(dir.fd(), name.c_str(), 0);
  return result;
}

bool WriteResult(const NodeDirectory& dir, const std::string& request_name, const std::string& text,
                 std::string* why) {
  const std::string name = ResultNameFor(request_name);
  RemoveCaseVariants(dir, name);
  std::string temp;
  platform::UniqueFd result = CreateTemporary(dir, &temp);
  const int fd = result.get();
  if (fd < 0) {
    *why = "cannot create a file in " + dir.path() + ": " + std::strerror(errno);
    return false;
  }
  // umask() tells the old mask only by setting a new one, so the old one is put back at once. With
  // a mask of 027 the result, created as 0600, becomes 0640.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0644 & ~mask);
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A write of 0 bytes is reported as a full disk; trying again could loop without end.
    if (n <= 0) {
      *why = "cannot write " + dir.Named(temp) + ": " + std::strerror(n < 0 ? errno : ENOSPC);
      unlinkat(dir.fd(), temp.c_str(), 0);
      return false;
    }
    done += static_cast<size_t>(n);
  }
  // A deferred write error comes with the close.
  if (const int error = result.Close(); error != 0) {
    *why = "cannot write " + dir.Named(temp) + ": " + std::strerror(error);
    unlinkat(dir.fd(), temp.c_str(), 0);
    return false;
  }
  if (renameat(dir.fd(), temp.c_str(), dir.fd(), name.c_str()) != 0) {
    *why =
        "cannot rename " + dir.Named(temp) + " to " + dir.Named(name) + ": " + std::strerror(errno);
    unlinkat(dir.fd(), temp.c_str(), 0);
    return false;
  }
  return true;
}

}  // namespace bridge
