// ringhold-bridge's event loop: inotify on the node directories, the
// signals (SIGCHLD of the doors; SIGTERM, SIGINT and SIGHUP to stop), the
// doors' output and the agent's deadlines, all in one poll(2); nothing is
// polled by turns.
#ifndef BRIDGE_BRIDGE_LOOP_H_
#define BRIDGE_BRIDGE_LOOP_H_

#include <ostream>

#include "bridge/bridge_options.h"

namespace bridge {

// A node directory that cannot be watched (gone, moved away) is looked for
// again this often.
inline constexpr int kRewatchMs = 10000;

// Runs the bridge until it is told to stop and every door has ended.
// Returns the program's exit code: 0 after a stop, 1 when it cannot watch
// its directories at the start. `journal` gets the events, `errors` the
// reasons of a failed start.
int RunBridge(const BridgeOptions& options, std::ostream& journal, std::ostream& errors);

}  // namespace bridge

#endif  // BRIDGE_BRIDGE_LOOP_H_
