// Ctrl-C (SIGINT) ends the flag setter at once, silently, with exit code
// 255, but never inside a write: a record or the exchange file is written
// whole, or not at all.
#ifndef FLAGSETTER_INTERRUPT_H_
#define FLAGSETTER_INTERRUPT_H_

#include <signal.h>

namespace flagsetter {

inline constexpr int kInterruptedExitCode = 255;

// Makes SIGINT end the program with 255 (unless whoever started it chose to
// ignore SIGINT), and makes a closed output pipe a failed write instead of
// a silent death by SIGPIPE, so that it is reported like any other.
void InstallInterruptHandler();

// While one exists, SIGINT, SIGHUP and SIGTERM wait; when it goes, a signal
// that came meanwhile takes effect at once. Wrap each write that must not be
// cut in two.
class InterruptGuard {
 public:
  InterruptGuard();
  ~InterruptGuard();
  InterruptGuard(const InterruptGuard&) = delete;
  InterruptGuard& operator=(const InterruptGuard&) = delete;

 private:
  sigset_t previous_;
};

}  // namespace flagsetter

#endif  // FLAGSETTER_INTERRUPT_H_
