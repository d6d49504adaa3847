// A port line over a serial device of this host (termios): a modem on
// /dev/ttyS0 or /dev/ttyUSB0, or the slave side of a pseudo-terminal.
#ifndef PORTS_SERIAL_LINE_H_
#define PORTS_SERIAL_LINE_H_

#include <termios.h>

#include <cstdint>
#include <string>

#include "platform/line_control.h"
#include "ports/fd_line.h"
#include "ports/flow_control.h"
#include "ports/uucp_lock.h"

namespace ports {

// Sets rate, word length, parity and stop bits in `settings`; a rate the
// system does not know leaves the rate alone.
void ApplyLineFormat(const platform::LineFormat& format, termios* settings);
// Sets the flow control in `settings`: RTS/CTS (CRTSCTS), XON/XOFF (IXON and
// IXOFF) or neither. kKeep keeps CRTSCTS as it is and turns XON/XOFF off,
// so every byte value is data.
void ApplyFlowControl(FlowControl flow, termios* settings);
// The flow control `settings` hold.
FlowControl FlowControlOf(const termios& settings);

class SerialLine : public FdLine {
 public:
  // `lockbaud` 0 keeps the rate the device has and lets 00h change it; any
  // other value sets the device to that rate at open and ignores 00h.
  // `lock_directory` holds the UUCP lock files.
  SerialLine(std::string device, uint32_t lockbaud, FlowControl flow, platform::TickSchedule& ticks,
             std::string lock_directory = kUucpLockDirectory);
  ~SerialLine() override;

 protected:
  // Takes the UUCP lock, then opens without becoming the controlling
  // terminal and without waiting for carrier; raw 8-bit, the flow control
  // of FLOWCONTROL, hang-up-on-close off.
  bool OpenLine() override;
  // Sends what is queued (two seconds at most), puts back the settings
  // found at open, except that hang-up-on-close stays off (so the caller
  // stays on line) and a rate set since stays, and lets the lock go.
  void CloseLine() override;
  void ApplyLineControl(uint8_t line_control) override;
  // On a device without modem lines this has no effect.
  void ApplyDtr(bool raised) override;
  void PurgeDevice() override;
  void Absorb(std::string_view bytes) override;
  void QueueByte(uint8_t byte) override;
  // From the modem status lines, read at most once a tick. A device
  // without them (a pseudo-terminal) reports carrier present; a device that
  // has hung up (the other side of a pseudo-terminal closed) is dead.
  bool ReadCarrier() override;

 private:
  std::string device_;
  uint32_t lockbaud_;
  FlowControl flow_;
  UucpLock lock_;
  termios found_{};  // settings at open, put back at close
  bool carrier_ = false;
  int64_t carrier_fresh_until_ns_ = 0;
};

}  // namespace ports

#endif  // PORTS_SERIAL_LINE_H_
