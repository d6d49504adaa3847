// ringhold-bridge's event loop: inotify on the node directories, the
// signals (SIGCHLD of the doors; SIGTERM, SIGINT and SIGHUP to stop), the
// doors' output and the agent's deadlines, all in one poll(2); nothing is
// polled by turns.
#ifndef BRIDGE_BRIDGE_LOOP_H_
#define BRIDGE_BRIDGE_LOOP_H_

#include <ostream>

#include "bridge/bridge_options.h"
#include "bridge/node_directory.h"

namespace bridge {

// Runs the bridge until it is told to stop, or serves no node any more (each
// directory's name led elsewhere), and every door has ended. Returns the
// program's exit code: 0 after a stop, 1 when no node was left or when it
// cannot open or watch its directories at the start (one not `trust`ed,
// see NodeDirectory). `journal` gets the events, `errors` the reasons of a
// failed start.
int RunBridge(const BridgeOptions& options, const NodeTrust& trust, std::ostream& journal,
              std::ostream& errors);

}  // namespace bridge

#endif  // BRIDGE_BRIDGE_LOOP_H_
