// Test tool, loaded with LD_PRELOAD: makes a file vanish or change size just
// before a program opens it for the n-th time, as if another program had
// removed or rewritten it between the program's existence test and its
// open. Set by the environment:
//
//   RINGHOLD_FAULT=NAME:N:ACTION
//     NAME    the file's last path component, matched exactly
//     N       which open of that name (1 = the first) the fault comes before
//     ACTION  "vanish" (the file is removed) or "size=BYTES" (cut or grown
//             to that many bytes)
//
//   RINGHOLD_WRITE_FAULT=NAME:N:BYTES
//     the N-th write (write, pwrite) to a descriptor opened on NAME fails
//     with EIO (an I/O error of the device) after BYTES of it were written;
//     every write after it fails at once
//
//   RINGHOLD_READ_FAULT=NAME:N
//     the N-th read (read, pread) from a descriptor opened on NAME fails
//     with EIO, as a bad sector would; the reads after it work
//
//   RINGHOLD_START_SIGNAL=N:PROGRAM
//     signal N comes as the shim is loaded into a program whose name begins
//     with PROGRAM (not into valgrind, which loads it too): after the
//     program's own earliest start-up code (its .preinit_array), before the
//     constructors of its libraries and before main, as a Ctrl-C in its
//     first milliseconds would
//
// When the fault is applied, "fault injected: ..." goes to standard error,
// so a test can tell that it happened.
#include <dlfcn.h>
#include <errno.h>  // program_invocation_short_name
#include <fcntl.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int opens_seen = 0;
int writes_seen = 0;
int reads_seen = 0;
bool writes_failing = false;
constexpr int kMaxFds = 1024;
bool watched_fd[kMaxFds];
bool watched_read_fd[kMaxFds];

// Whether `path` is the NAME that `variable` (NAME:...) names.
bool WatchedName(const char* path, const char* variable) {
  const char* fault = std::getenv(variable);
  if (fault == nullptr || path == nullptr) return false;
  char name[256];
  if (std::sscanf(fault, "%255[^:]:", name) != 1) return false;
  const char* slash = std::strrchr(path, '/');
  return std::strcmp(slash ? slash + 1 : path, name) == 0;
}

void Say(const char* what) {
  if (write(2, what, std::strlen(what)) < 0) {
    // Nothing to be done.
  }
}

int Opened(int fd, const char* path) {
  if (fd >= 0 && fd < kMaxFds) {
    watched_fd[fd] = WatchedName(path, "RINGHOLD_WRITE_FAULT");
    watched_read_fd[fd] = WatchedName(path, "RINGHOLD_READ_FAULT");
  }
  return fd;
}

// Whether this read fails.
bool ReadFails(int fd) {
  if (fd < 0 || fd >= kMaxFds || !watched_read_fd[fd]) return false;
  char name[256];
  int n = 0;
  if (std::sscanf(std::getenv("RINGHOLD_READ_FAULT"), "%255[^:]:%d", name, &n) != 2) return false;
  if (++reads_seen != n) return false;
  Say("fault injected: I/O error reading\n");
  return true;
}

// Whether this write fails, and after how many bytes.
bool WriteFails(int fd, size_t size, size_t* allowed) {
  if (fd < 0 || fd >= kMaxFds || !watched_fd[fd]) return false;
  if (writes_failing) {
    *allowed = 0;
    return true;
  }
  const char* fault = std::getenv("RINGHOLD_WRITE_FAULT");
  char name[256];
  int n = 0;
  long bytes = 0;
  if (std::sscanf(fault, "%255[^:]:%d:%ld", name, &n, &bytes) != 3) return false;
  if (++writes_seen != n) return false;
  writes_failing = true;
  *allowed = std::min(size, static_cast<size_t>(bytes));
  Say("fault injected: I/O error writing\n");
  return true;
}

void MaybeFault(const char* path) {
  const char* fault = std::getenv("RINGHOLD_FAULT");
  if (fault == nullptr || path == nullptr) return;
  char name[256];
  int n = 0;
  char action[64];
  if (std::sscanf(fault, "%255[^:]:%d:%63s", name, &n, action) != 3) return;
  const char* slash = std::strrchr(path, '/');
  const char* base = slash ? slash + 1 : path;
  if (std::strcmp(base, name) != 0) return;
  if (++opens_seen != n) return;
  int result;
  if (std::strcmp(action, "vanish") == 0) {
    result = unlink(path);
  } else if (std::strncmp(action, "size=", 5) == 0) {
    result = truncate(path, std::atol(action + 5));
  } else {
    return;
  }
  char message[512];
  const int length =
      std::snprintf(message, sizeof message, "fault injected: %s %s before open %d%s\n", action,
                    path, n, result == 0 ? "" : " (failed)");
  if (write(2, message, static_cast<size_t>(length)) < 0) {
    // Nothing to be done.
  }
}

template <typename Fn>
Fn Next(const char* symbol) {
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, symbol));
}

mode_t ModeArgument(int flags, va_list args) {
  return (flags & (O_CREAT | O_TMPFILE)) ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

__attribute__((constructor)) void SignalAtStart() {
  const char* fault = std::getenv("RINGHOLD_START_SIGNAL");
  if (fault == nullptr) return;
  const char* program = std::strchr(fault, ':');
  if (program == nullptr ||
      std::strncmp(program_invocation_short_name, program + 1, std::strlen(program + 1)) != 0)
    return;
  Say("fault injected: a signal at start\n");
  raise(std::atoi(fault));
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeArgument(flags, args);
  va_end(args);
  MaybeFault(path);
  static auto real = Next<int (*)(const char*, int, ...)>("open");
  return Opened(real(path, flags, mode), path);
}

int open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeArgument(flags, args);
  va_end(args);
  MaybeFault(path);
  static auto real = Next<int (*)(const char*, int, ...)>("open64");
  return Opened(real(path, flags, mode), path);
}

int openat(int dir, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeArgument(flags, args);
  va_end(args);
  MaybeFault(path);
  static auto real = Next<int (*)(int, const char*, int, ...)>("openat");
  return Opened(real(dir, path, flags, mode), path);
}

int openat64(int dir, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeArgument(flags, args);
  va_end(args);
  MaybeFault(path);
  static auto real = Next<int (*)(int, const char*, int, ...)>("openat64");
  return Opened(real(dir, path, flags, mode), path);
}

ssize_t read(int fd, void* data, size_t size) {
  static auto real = Next<ssize_t (*)(int, void*, size_t)>("read");
  if (!ReadFails(fd)) return real(fd, data, size);
  errno = EIO;
  return -1;
}

ssize_t pread(int fd, void* data, size_t size, off_t offset) {
  static auto real = Next<ssize_t (*)(int, void*, size_t, off_t)>("pread");
  if (!ReadFails(fd)) return real(fd, data, size, offset);
  errno = EIO;
  return -1;
}

ssize_t pread64(int fd, void* data, size_t size, off_t offset) {
  static auto real = Next<ssize_t (*)(int, void*, size_t, off_t)>("pread64");
  if (!ReadFails(fd)) return real(fd, data, size, offset);
  errno = EIO;
  return -1;
}

ssize_t write(int fd, const void* data, size_t size) {
  static auto real = Next<ssize_t (*)(int, const void*, size_t)>("write");
  size_t allowed;
  if (!WriteFails(fd, size, &allowed)) return real(fd, data, size);
  if (allowed > 0) return real(fd, data, allowed);
  errno = EIO;
  return -1;
}

ssize_t pwrite(int fd, const void* data, size_t size, off_t offset) {
  static auto real = Next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
  size_t allowed;
  if (!WriteFails(fd, size, &allowed)) return real(fd, data, size, offset);
  if (allowed > 0) return real(fd, data, allowed, offset);
  errno = EIO;
  return -1;
}

ssize_t pwrite64(int fd, const void* data, size_t size, off_t offset) {
  static auto real = Next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite64");
  size_t allowed;
  if (!WriteFails(fd, size, &allowed)) return real(fd, data, size, offset);
  if (allowed > 0) return real(fd, data, allowed, offset);
  errno = EIO;
  return -1;
}

}  // extern "C"
