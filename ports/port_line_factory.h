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

// What kind of port a device name (as PortDeviceName gives it) means.
enum class PortKind {
  kDevicePath,  // a serial device of this host, opened by its path
  kRfc2217,     // "rfc2217://HOST:PORT", the scheme in any letter case
  kUnknown,     // any other "SCHEME://...": no port this system can open
};
PortKind KindOfPort(const std::string& name);

// A line of the name's kind (KindOfPort); a name of an unknown kind makes
// a line that fails to open, saying so. `lockbaud` 0 leaves the rate to 00h; otherwise the
// port is held at that rate.
std::unique_ptr<platform::PortLine> MakePortLine(const std::string& device, int16_t port_number,
                                                 uint32_t lockbaud);

}  // namespace ports

#endif  // PORTS_PORT_LINE_FACTORY_H_
