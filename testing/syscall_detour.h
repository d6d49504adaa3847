// Test support: a system call that fails as the system makes it fail only
// now and then (a close interrupted by a signal, a request refused after
// another step has run), made to happen on cue. The test's work runs in a
// fork of the test, where a seccomp filter hands each such call of the
// work's thread to a handler on a thread of its own: the handler does what
// the kernel would have done, or more, in the call's place, and says what
// the call returns. A filter lasts for its thread's life, hence the fork.
#ifndef TESTING_SYSCALL_DETOUR_H_
#define TESTING_SYSCALL_DETOUR_H_

#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <future>
#include <iterator>
#include <optional>
#include <string>
#include <thread>

#include "platform/unique_fd.h"

namespace fakes {

// What a detoured call returns: `value`, or -1 with errno `error`.
struct SyscallResult {
  long value = 0;
  int error = 0;
};

struct Detour {
  long number;                      // the system call (SYS_close)
  std::optional<uint32_t> request;  // its second argument's low 32 bits (an ioctl's request)
  std::function<SyscallResult(const seccomp_data& call)> handler;
};

struct DetouredRun {
  bool detoured = false;  // false: no filter can be set here (qemu-user sets none)
  bool returned = false;  // the work returned, and `text` is what it returned
  std::string text;       // else why no filter, or how the child ended
};

namespace detour_internal {

// The filter: `detour`'s calls to the listener, every other call allowed.
// The listener's descriptor, or -1 with errno.
inline int Listen(const Detour& detour) {
  constexpr uint32_t kRequestAt =
      offsetof(seccomp_data, args[1]) + (__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__ ? 4 : 0);
  const uint8_t skip_request = detour.request ? 0 : 2;
  sock_filter program[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<uint32_t>(detour.number), skip_request, 3),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kRequestAt),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, detour.request.value_or(0), 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog filter{static_cast<unsigned short>(std::size(program)), program};
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return -1;
  return static_cast<int>(
      syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_NEW_LISTENER, &filter));
}

inline void Write(int fd, const std::string& text) {
  for (size_t done = 0; done < text.size();) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

// In the child: the handler's thread first, unfiltered, so that it may make
// the very call it stands in for; then the filter on this thread, and the
// work. Ends the child: 0 when the work returned, 77 without a filter.
[[noreturn]] inline void RunChild(const Detour& detour, const std::function<std::string()>& work,
                                  int out) {
  std::promise<int> listener_made;
  std::thread([&detour, listening = listener_made.get_future()]() mutable {
    const int listener = listening.get();
    for (;;) {
      seccomp_notif call{};
      if (ioctl(listener, SECCOMP_IOCTL_NOTIF_RECV, &call) != 0) {
        if (errno == EINTR) continue;
        return;
      }
      const SyscallResult result = detour.handler(call.data);
      seccomp_notif_resp response{};
      response.id = call.id;
      response.val = result.value;
      response.error = -result.error;
      ioctl(listener, SECCOMP_IOCTL_NOTIF_SEND, &response);
    }
  }).detach();
  const int listener = Listen(detour);
  if (listener < 0) {
    Write(out, std::strerror(errno));
    _exit(77);
  }
  listener_made.set_value(listener);
  Write(out, work());
  _exit(0);
}

}  // namespace detour_internal

// Runs `work` in a fork of this process with `detour` set on its thread,
// and gives what it returned. The child ends with _exit when `work`
// returns: nothing of it is destroyed or flushed.
inline DetouredRun RunDetoured(const Detour& detour, const std::function<std::string()>& work) {
  DetouredRun run;
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) {
    run.text = std::string("pipe2: ") + std::strerror(errno);
    return run;
  }
  platform::UniqueFd reader(ends[0]);
  platform::UniqueFd writer(ends[1]);
  const pid_t child = fork();
  if (child < 0) {
    run.text = std::string("fork: ") + std::strerror(errno);
    return run;
  }
  if (child == 0) detour_internal::RunChild(detour, work, writer.get());
  writer.Reset();
  char chunk[512];
  for (ssize_t n; (n = read(reader.get(), chunk, sizeof chunk)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    run.text.append(chunk, static_cast<size_t>(n));
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  run.detoured = !(WIFEXITED(status) && WEXITSTATUS(status) == 77);
  run.returned = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (run.detoured && !run.returned) {
    run.text = WIFSIGNALED(status)
                   ? "the child was ended by signal " + std::to_string(WTERMSIG(status))
                   : "the child ended with " + std::to_string(WEXITSTATUS(status));
  }
  return run;
}

}  // namespace fakes

#endif  // TESTING_SYSCALL_DETOUR_H_
