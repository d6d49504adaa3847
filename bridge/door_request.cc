#include "bridge/door_request.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace bridge {
namespace {

char FoldLetter(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool SameFolded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (FoldLetter(a[i]) != FoldLetter(b[i])) return false;
  }
  return true;
}

bool IsTokenCharacter(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The result's name in the letter case of the request's: a DOS side that
// made "ringhold.req" finds "ringhold.res" beside it.
std::string ResultNameFor(const std::string& request_name) {
  bool lower = false;
  for (char c : request_name) lower = lower || (c >= 'a' && c <= 'z');
  std::string name = kResultName;
  if (lower) {
    for (char& c : name) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return name;
}

void RemoveCaseVariants(const std::string& dir, const std::string& keep) {
  DIR* listing = opendir(dir.c_str());
  if (listing == nullptr) return;
  while (const dirent* entry = readdir(listing)) {
    const std::string name = entry->d_name;
    if (name != keep && SameFolded(name, keep)) unlinkat(dirfd(listing), name.c_str(), 0);
  }
  closedir(listing);
}

}  // namespace

bool IsRequestName(std::string_view name) {
  return SameFolded(name, kRequestName);
}

bool ParseRequestToken(std::string_view contents, std::string* token) {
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

std::string FormatResult(const std::string& token, int code, const std::string& what) {
  return token + " " + std::to_string(code) + "\r\n" + what + "\r\n";
}

Taken TakeRequest(const std::string& dir, const std::string& name, std::string* contents,
                  std::string* why) {
  const std::string path = dir + "/" + name;
  contents->clear();
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return Taken::kGone;
    *why = errno == ELOOP ? "the request is a symbolic link"
                          : std::string("the request cannot be read: ") + std::strerror(errno);
    unlink(path.c_str());
    return Taken::kRefused;
  }
  struct stat st;
  Taken result = Taken::kTaken;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    *why = "the request is not a plain file";
    result = Taken::kRefused;
  } else {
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
  close(fd);
  unlink(path.c_str());
  return result;
}

bool WriteResult(const std::string& dir, const std::string& request_name, const std::string& text,
                 std::string* why) {
  const std::string name = ResultNameFor(request_name);
  RemoveCaseVariants(dir, name);
  std::string temp = dir + "/.ringhold-bridge.XXXXXX";
  const int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) {
    *why = "cannot create a file in " + dir + ": " + std::strerror(errno);
    return false;
  }
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0644 & ~mask);
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      *why = "cannot write " + temp + ": " + std::strerror(n < 0 ? errno : ENOSPC);
      close(fd);
      unlink(temp.c_str());
      return false;
    }
    done += static_cast<size_t>(n);
  }
  if (close(fd) != 0) {
    *why = "cannot write " + temp + ": " + std::strerror(errno);
    unlink(temp.c_str());
    return false;
  }
  const std::string path = dir + "/" + name;
  if (rename(temp.c_str(), path.c_str()) != 0) {
    *why = "cannot rename " + temp + " to " + path + ": " + std::strerror(errno);
    unlink(temp.c_str());
    return false;
  }
  return true;
}

}  // namespace bridge
