// Picks the port line for the configured device name.
#ifndef PORTS_PORT_LINE_FACTORY_H_
#define PORTS_PORT_LINE_FACTORY_H_

#include <cstdint>
#include <memory>
#include <string>

#include "platform/port_line.h"

namespace ports {

// The device name the line opens: `device` as written, or when it is empty
// "/dev/ttyS" followed by the port number (0 is /dev/ttyS0).
std::string PortDeviceName(const std::string& device, int16_t port_number);

// "rfc2217://HOST:PORT" (scheme in any letter case) makes a network line,
// any other name of the form "SCHEME://..." a line that fails to open
// because this system has no such kind of port, and everything else a
// serial device path. `lockbaud` 0 leaves the rate to 00h; otherwise the
// port is held at that rate.
std::unique_ptr<platform::PortLine> MakePortLine(const std::string& device, int16_t port_number,
                                                 uint32_t lockbaud);

}  // namespace ports

#endif  // PORTS_PORT_LINE_FACTORY_H_
