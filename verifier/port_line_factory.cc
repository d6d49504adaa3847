/*
 * Hands the settings' device, port number and locked rate unchanged to the ports factory.
 */
#include "verifier/port_line_factory.h"

#include "ports/port_line_factory.h"

namespace verifier {

std::unique_ptr<platform::PortLine> MakePortLine(const VerifierSettings& settings) {
  return ports::MakePortLine(settings.DEVICE, settings.PORT, settings.LOCKBAUD);
}

}  // namespace verifier
