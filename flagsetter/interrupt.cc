#include "flagsetter/interrupt.h"

#include <unistd.h>

namespace flagsetter {

namespace {

void OnInterrupt(int) {
  _exit(kInterruptedExitCode);
}

}  // namespace

void InstallInterruptHandler() {
  struct sigaction current {};
  sigaction(SIGINT, nullptr, &current);
  if (current.sa_handler != SIG_IGN) {
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
  }
  signal(SIGPIPE, SIG_IGN);
}

InterruptGuard::InterruptGuard() {
  sigset_t held;
  sigemptyset(&held);
  sigaddset(&held, SIGINT);
  sigaddset(&held, SIGHUP);
  sigaddset(&held, SIGTERM);
  sigprocmask(SIG_BLOCK, &held, &previous_);
}

InterruptGuard::~InterruptGuard() {
  sigprocmask(SIG_SETMASK, &previous_, nullptr);
}

}  // namespace flagsetter
