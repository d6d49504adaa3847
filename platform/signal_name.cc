/*
 * Asks the C library for a signal's abbreviation and falls back to the number without one.
 */
#include "platform/signal_name.h"

#include <cstring>

namespace platform {

std::string SignalName(int signal) {
  const char* abbreviation = sigabbrev_np(signal);
  if (abbreviation == nullptr) return "signal " + std::to_string(signal);
  return std::string("SIG") + abbreviation;
}

}  // namespace platform
