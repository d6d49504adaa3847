/*
 * Keeps a stop request in two flags: the handler stores the first signal's number, and
 * StopRequested reports it until EndStopWatch closes the watch, which hides the number without
 * clearing it.
 */
#include "platform/stop_request.h"

#include <signal.h>

namespace platform {

namespace {

volatile sig_atomic_t g_signal = 0;
volatile sig_atomic_t g_watching = 1;

void OnStopSignal(int signal) {
  // Zero means no request yet, so a later signal leaves the first number standing.
  if (g_signal == 0) g_signal = signal;
}

void Watch(int signal) {
  struct sigaction current {};
  sigaction(signal, nullptr, &current);
  if (current.sa_handler == SIG_IGN) return;
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a sleep or poll under way ends at once
  sigaction(signal, &action, nullptr);
}

}  // namespace

void WatchStopSignals() {
  Watch(SIGTERM);
  Watch(SIGHUP);
  Watch(SIGINT);
}

int StopRequested() {
  return g_watching ? static_cast<int>(g_signal) : 0;
}

void EndStopWatch() {
  g_watching = 0;
}

void RequestStopForTesting(int signal) {
  OnStopSignal(signal);
}

void ResetStopForTesting() {
  g_signal = 0;
  g_watching = 1;
}

}  // namespace platform
