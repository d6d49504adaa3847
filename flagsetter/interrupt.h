// Ctrl-C (SIGINT) ends the flag setter at once, silently, with exit code
// 255, but never inside a write: a record or the exchange file is written
// whole, or not at all.
#ifndef FLAGSETTER_INTERRUPT_H_
#define FLAGSETTER_INTERRUPT_H_

namespace flagsetter {

inline constexpr int kInterruptedExitCode = 255;

// Makes SIGINT end the program with 255, and lets SIGHUP and SIGTERM wait
// for the end of a write before they take their usual effect (a signal that
// whoever started the program chose to ignore stays ignored). Also makes a
// closed output pipe a failed write instead of a silent death by SIGPIPE,
// so that it is reported like any other.
void InstallInterruptHandler();

// While one exists, those signals wait; when it goes, one that came
// meanwhile takes effect at once. Wrap each write that must not be cut in
// two. It costs no system call, as a scan makes one per record.
class InterruptGuard {
 public:
  InterruptGuard();
  ~InterruptGuard();
  InterruptGuard(const InterruptGuard&) = delete;
  InterruptGuard& operator=(const InterruptGuard&) = delete;
};

}  // namespace flagsetter

#endif  // FLAGSETTER_INTERRUPT_H_
