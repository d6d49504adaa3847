// A request to end the program in order, made by a signal (SIGTERM, SIGHUP,
// SIGINT). A signal handler may do next to nothing safely, so it only
// records the signal; the program's waits look for the record (the polls of
// the line, WaitSeconds, the wait for a lock) and the run ends from there
// through its own ending routines.
#ifndef PLATFORM_STOP_REQUEST_H_
#define PLATFORM_STOP_REQUEST_H_

namespace platform {

// Makes SIGTERM, SIGHUP and SIGINT record a stop request instead of ending
// the program; a signal that whoever started the program chose to ignore
// stays ignored. The handlers do not restart system calls, so a wait in
// one returns at once.
void WatchStopSignals();

// The signal of the first stop request, or 0 when none has come or the
// watch is over.
int StopRequested();

// From here on a stop request cuts no wait short: the ending already under
// way runs to its end, every one of its waits being bounded.
void EndStopWatch();

// For tests: records a stop request as the handler would, or clears it
// and starts watching again.
void RequestStopForTesting(int signal);
void ResetStopForTesting();

}  // namespace platform

#endif  // PLATFORM_STOP_REQUEST_H_
