// Picks the port line for the configured device name.
#ifndef PORTS_PORT_LINE_FACTORY_H_
#define PORTS_PORT_LINE_FACTORY_H_

#include <cstdint>
#include <memory>
#include <string>

#include "platform/port_line.h"
#include "platform/tick_schedule.h"
#include "ports/device_name.h"
#include "ports/flow_control.h"
#include "ports/uucp_lock.h"

namespace ports {

// What the line is made from: the settings' DEVICE, PORT, LOCKBAUD and
// FLOWCONTROL.
struct PortOptions {
  std::string device;  // as written; empty: /dev/ttyS and the port number
  int16_t port_number = 0;
  // 0 leaves the rate to 00h; otherwise the port is held at that rate.
  uint32_t lockbaud = 0;
  FlowControl flow = FlowControl::kKeep;
  // Where a serial device's UUCP lock file is kept.
  std::string lock_directory = kUucpLockDirectory;
};

// A line of the name's kind (KindOfPort): a network line, a line that
// fails to open because this system has no such kind of port, or a serial
// device path. The line waits on `ticks`, which must outlive it.
std::unique_ptr<platform::PortLine> MakePortLine(const PortOptions& options,
                                                 platform::TickSchedule& ticks);

}  // namespace ports

#endif  // PORTS_PORT_LINE_FACTORY_H_
