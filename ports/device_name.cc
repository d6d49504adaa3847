/*
 * Sorts a device name by the scheme in front of its "://" and takes the network names apart. The
 * kind, network and split functions all rest on one scheme check, so they agree on what counts as
 * a path. Nothing is opened or looked up: the answers come from the text alone.
 */
#include "ports/device_name.h"

#include "platform/visible_text.h"

namespace ports {
namespace {

bool HasScheme(const std::string& name, std::string* scheme) {
  size_t mark = name.find("://");
  if (mark == std::string::npos || mark == 0) return false;
  for (size_t i = 0; i < mark; ++i) {
    char c = name[i];
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    if (!letter && !(i > 0 && other)) return false;
  }
  *scheme = platform::LowerCaseAscii(name.substr(0, mark));
  return true;
}

}  // namespace

PortKind KindOfPort(const std::string& name) {
  std::string scheme;
  if (!HasScheme(name, &scheme)) return PortKind::kDevicePath;
  return scheme == "rfc2217" ? PortKind::kRfc2217 : PortKind::kUnknown;
}

std::string PortDeviceName(const std::string& device, int16_t port_number) {
  if (!device.empty()) return device;
  return "/dev/ttyS" + std::to_string(port_number);
}

bool IsNetworkName(const std::string& name) {
  return KindOfPort(name) != PortKind::kDevicePath;
}

bool SplitRfc2217Name(const std::string& name, std::string* host, std::string* port,
                      std::string* why) {
  *why = "not a network port name (expected rfc2217://HOST:PORT)";
  if (KindOfPort(name) != PortKind::kRfc2217) return false;
  // The scheme is "rfc2217" in some letter case, so "://" follows it.
  std::string rest = name.substr(sizeof "rfc2217://" - 1);
  if (rest.find('?') != std::string::npos) {
    *why = "options after '?' are not supported";
    return false;
  }
  // Only one slash goes: "h:7000//" keeps the other, and the digit check then refuses "7000/".
  if (!rest.empty() && rest.back() == '/') rest.pop_back();
  size_t colon;
  if (!rest.empty() && rest.front() == '[') {
    size_t close = rest.find(']');
    if (close == std::string::npos || close + 1 >= rest.size() || rest[close + 1] != ':') {
      return false;
    }
    *host = rest.substr(1, close - 1);
    colon = close + 1;
  } else {
    // The last colon splits, so "host:a:1" gives "host:a" and "1".
    colon = rest.rfind(':');
    if (colon == std::string::npos) return false;
    *host = rest.substr(0, colon);
  }
  *port = rest.substr(colon + 1);
  // Five digits at most reach std::stoi, so 99999 is its largest result. `host` and `port` are
  // already written when a check from here on fails.
  if (host->empty() || port->empty() || port->size() > 5) return false;
  for (char c : *port) {
    if (c < '0' || c > '9') return false;
  }
  int number = std::stoi(*port);
  if (number < 1 || number > 65535) {
    *why = "port number out of range";
    return false;
  }
  return true;
}

}  // namespace ports
