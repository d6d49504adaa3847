#include "verifier/port_line_factory.h"

namespace verifier {

std::unique_ptr<platform::PortLine> MakePortLine(const VerifierSettings&) {
  // No serial or network line is built into this version yet.
  return nullptr;
}

}  // namespace verifier
