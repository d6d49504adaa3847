#include "verifier/port_line_factory.h"

#include "platform/port_line_factory.h"

namespace verifier {

std::unique_ptr<platform::PortLine> MakePortLine(const VerifierSettings& settings) {
  return platform::MakePortLine(settings.DEVICE, settings.PORT, settings.LOCKBAUD);
}

}  // namespace verifier
