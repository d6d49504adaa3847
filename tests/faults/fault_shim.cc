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
// When the fault is applied, "fault injected: ..." goes to standard error,
// so a test can tell that it happened.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int opens_seen = 0;

void MaybeFault(const char* path) {
  const char* spec = std::getenv("RINGHOLD_FAULT");
  if (spec == nullptr || path == nullptr) return;
  char name[256];
  int n = 0;
  char action[64];
  if (std::sscanf(spec, "%255[^:]:%d:%63s", name, &n, action) != 3) return;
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

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeArgument(flags, args);
  va_end(args);
  MaybeFault(path);
  static auto real = Next<int (*)(const char*, int, ...)>("open");
  return real(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeArgument(flags, args);
  va_end(args);
  MaybeFault(path);
  static auto real = Next<int (*)(const char*, int, ...)>("open64");
  return real(path, flags, mode);
}

int openat(int dir, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeArgument(flags, args);
  va_end(args);
  MaybeFault(path);
  static auto real = Next<int (*)(int, const char*, int, ...)>("openat");
  return real(dir, path, flags, mode);
}

int openat64(int dir, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeArgument(flags, args);
  va_end(args);
  MaybeFault(path);
  static auto real = Next<int (*)(int, const char*, int, ...)>("openat64");
  return real(dir, path, flags, mode);
}

}  // extern "C"
