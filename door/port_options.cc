/*
 * Copies the port settings into the options the ports factory takes, then has that factory build
 * the line.
 */
#include "door/port_options.h"

namespace door {

ports::PortOptions PortOptionsFor(const verifier::VerifierSettings& settings) {
  ports::PortOptions options;
  options.device = settings.DEVICE;
  options.port_number = settings.PORT;
  options.lockbaud = settings.LOCKBAUD;
  // The result goes unchecked: a value that doesn't parse is not reported here.
  ports::ParseFlowControl(settings.FLOWCONTROL, &options.flow);
  return options;
}

std::unique_ptr<platform::PortLine> MakePortLine(const verifier::VerifierSettings& settings,
                                                 platform::TickSchedule& ticks) {
  return ports::MakePortLine(PortOptionsFor(settings), ticks);
}

}  // namespace door
