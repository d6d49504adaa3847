#include "flagsetter/interrupt.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>

namespace flagsetter {

namespace {

volatile sig_atomic_t g_guarded = 0;
volatile sig_atomic_t g_waiting_signal = 0;

// Async-signal-safe: called from the handler and from the guard's end.
void EndBySignal(int sig) {
  if (sig == SIGINT) _exit(kInterruptedExitCode);
  // The usual effect of the signal: end by it. Inside its handler it is
  // held, and strikes as soon as the handler returns.
  signal(sig, SIG_DFL);
  raise(sig);
}

void OnSignal(int sig) {
  if (g_guarded) {
    g_waiting_signal = sig;
    return;
  }
  EndBySignal(sig);
}

void Catch(int sig) {
  struct sigaction current {};
  sigaction(sig, nullptr, &current);
  if (current.sa_handler == SIG_IGN) return;
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  // Hold the others while one is handled, so the waiting one is not lost.
  sigaddset(&action.sa_mask, SIGINT);
  sigaddset(&action.sa_mask, SIGHUP);
  sigaddset(&action.sa_mask, SIGTERM);
  action.sa_flags = SA_RESTART;
  sigaction(sig, &action, nullptr);
}

}  // namespace

void InstallInterruptHandler() {
  Catch(SIGINT);
  Catch(SIGHUP);
  Catch(SIGTERM);
  signal(SIGPIPE, SIG_IGN);
}

InterruptGuard::InterruptGuard() {
  g_guarded = 1;
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

InterruptGuard::~InterruptGuard() {
  std::atomic_signal_fence(std::memory_order_seq_cst);
  g_guarded = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  if (g_waiting_signal != 0) EndBySignal(g_waiting_signal);
}

}  // namespace flagsetter
