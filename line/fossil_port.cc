/*
 * Turns each driver function into a request word, such as 0B41h to transmit 41h, and sends it
 * through Call, which looks for a stop request before entering the driver.
 */
#include "line/fossil_port.h"

#include <utility>

#include "platform/stop_request.h"

namespace line {

void FossilPort::CheckStop() {
  if (!stop_handler_) return;
  // The handler is emptied before it runs, so driver calls it makes itself do not start it again.
  if (const int signal = platform::StopRequested(); signal != 0)
    std::exchange(stop_handler_, nullptr)(signal);
}

uint16_t FossilPort::Call(uint16_t ax) {
  CheckStop();
  return driver_.Call(ax, static_cast<uint16_t>(port_));
}

uint16_t FossilPort::Initialize() {
  return Call(0x0400);
}
uint16_t FossilPort::Deinitialize() {
  return Call(0x0500);
}
uint16_t FossilPort::SetBaud(uint8_t speed_code) {
  return Call(speed_code);
}
uint16_t FossilPort::Status() {
  return Call(0x0300);
}
uint16_t FossilPort::SetDtr(bool raise) {
  return Call(raise ? 0x0601 : 0x0600);
}
uint16_t FossilPort::PurgeInput() {
  return Call(0x0A00);
}
uint16_t FossilPort::TransmitNoWait(uint8_t byte) {
  return Call(0x0B00 | byte);
}
uint16_t FossilPort::Peek() {
  return Call(0x0C00);
}
uint16_t FossilPort::WriteLocalAnsi(uint8_t byte) {
  return Call(0x1300 | byte);
}
uint16_t FossilPort::WriteLocalBios(uint8_t byte) {
  return Call(0x1500 | byte);
}

void FossilPort::HangUp() {
  // Set first, since SetDtr can run the stop handler, which then already finds hung_up true.
  hung_up_ = true;
  SetDtr(false);
  platform::WaitSeconds(clock_, 1);
  SetDtr(true);
  platform::WaitSeconds(clock_, 1);
}

}  // namespace line
