// The name a signal goes by in what the programs write: the door's stop
// line and ERR detail, the bridge's journal and result lines.
#ifndef PLATFORM_SIGNAL_NAME_H_
#define PLATFORM_SIGNAL_NAME_H_

#include <string>

namespace platform {

// "SIGTERM", "SIGKILL" and the like for a signal with a name; "signal N"
// for any other number (a real-time signal, 0).
std::string SignalName(int signal);

}  // namespace platform

#endif  // PLATFORM_SIGNAL_NAME_H_
