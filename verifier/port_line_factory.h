// The serial line the driver works on, as the settings name it.
#ifndef VERIFIER_PORT_LINE_FACTORY_H_
#define VERIFIER_PORT_LINE_FACTORY_H_

#include <memory>

#include "platform/port_line.h"
#include "verifier/verifier_settings.h"

namespace verifier {

// The line for the settings' device: DEVICE, or /dev/ttyS followed by PORT
// when DEVICE is empty, held at LOCKBAUD when that is not 0.
std::unique_ptr<platform::PortLine> MakePortLine(const VerifierSettings& settings);

}  // namespace verifier

#endif  // VERIFIER_PORT_LINE_FACTORY_H_
