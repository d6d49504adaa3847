// Test support: one node of a board on a scripted line. The ScriptedLine
// plays modem and caller behind the real LineDriver, on a virtual clock;
// `calls` passes every driver call on and records it, and `port` is the
// FOSSIL port on it. The driver shows the node's local screen on `screen`,
// or on the screen given.
#ifndef TESTING_SCRIPTED_NODE_H_
#define TESTING_SCRIPTED_NODE_H_

#include <memory>

#include "line/fossil_port.h"
#include "platform/clock.h"
#include "platform/line_driver.h"
#include "platform/local_screen.h"
#include "testing/recording_driver.h"
#include "testing/recording_screen.h"
#include "testing/scripted_line.h"
#include "testing/virtual_clock.h"

namespace fakes {

struct ScriptedNode {
  explicit ScriptedNode(const platform::LocalDateTime& start = {2024, 12, 21, 14, 5, 0, 0},
                        platform::LocalScreen* local_screen = nullptr)
      : clock(start),
        line(new ScriptedLine(&clock)),
        driver(std::unique_ptr<platform::PortLine>(line),
               local_screen != nullptr ? local_screen : &screen),
        calls(&driver, &clock),
        port(calls, clock) {}
  ScriptedNode(const ScriptedNode&) = delete;
  ScriptedNode& operator=(const ScriptedNode&) = delete;

  VirtualClock clock;
  RecordingScreen screen;
  ScriptedLine* line;  // owned by the driver
  platform::LineDriver driver;
  RecordingDriver calls;
  line::FossilPort port;
};

}  // namespace fakes

#endif  // TESTING_SCRIPTED_NODE_H_
