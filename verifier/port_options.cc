/*
 * Copies four settings into the options from which the ports factory builds the line.
 */
#include "verifier/port_options.h"

namespace verifier {

ports::PortOptions PortOptionsFor(const VerifierSettings& settings) {
  ports::PortOptions options;
  options.device = settings.DEVICE;
  options.port_number = settings.PORT;
  options.lockbaud = settings.LOCKBAUD;
  // The result is not checked: an unknown word such as HARDWARE ends as kKeep.
  ports::ParseFlowControl(settings.FLOWCONTROL, &options.flow);
  return options;
}

std::unique_ptr<platform::PortLine> MakePortLine(const VerifierSettings& settings,
                                                 platform::TickSchedule& ticks) {
  return ports::MakePortLine(PortOptionsFor(settings), ticks);
}

}  // namespace verifier
