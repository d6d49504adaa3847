// A port line over a serial device of this host (termios): a modem on
// /dev/ttyS0 or /dev/ttyUSB0, or the slave side of a pseudo-terminal.
#ifndef PORTS_SERIAL_LINE_H_
#define PORTS_SERIAL_LINE_H_

#include <termios.h>

#include <cstdint>
#include <string>

#include "platform/port_line.h"
#include "ports/line_control.h"

namespace ports {

// Sets rate, word length, parity and stop bits in `settings`; a rate the
// system does not know leaves the rate alone.
void ApplyLineFormat(const LineFormat& format, termios* settings);

class SerialLine : public platform::PortLine {
 public:
  // `lockbaud` 0 keeps the rate the device has and lets 00h change it; any
  // other value sets the device to that rate at open and ignores 00h.
  SerialLine(std::string device, uint32_t lockbaud);
  ~SerialLine() override;
  SerialLine(const SerialLine&) = delete;
  SerialLine& operator=(const SerialLine&) = delete;

  // Opens without becoming the controlling terminal and without waiting for
  // carrier; raw 8-bit, no software flow control, hang-up-on-close off.
  bool Open() override;
  std::string FailureReason() const override { return failure_; }
  // Puts back the settings found at open, except that hang-up-on-close stays
  // off (so the caller stays on line) and a rate set since stays.
  void Close() override;
  void SetLineControl(uint8_t line_control) override;
  // Carrier from the modem status lines. A device without them (a
  // pseudo-terminal) reports carrier present; a device that has hung up
  // (the other side of a pseudo-terminal closed) reports it absent.
  platform::LineStatus Status() override;
  // On a device without modem lines this has no effect.
  void SetDtr(bool raised) override;
  void PurgeInput() override;
  bool TransmitNoWait(uint8_t byte) override;
  int Peek() override;

 private:
  bool Fail(const std::string& reason);
  void Refresh();
  void FillInput();
  void FlushOutput();
  platform::LineStatus Current();
  void Hangup();
  void DrainForClose();

  std::string device_;
  uint32_t lockbaud_;
  int fd_ = -1;
  bool gone_ = false;   // the device hung up: reads end, writes fail
  termios found_{};     // settings at open, put back at close
  std::string input_;   // received, not yet purged
  std::string output_;  // handed over, not yet taken by the kernel
  platform::LineStatus last_;
  bool answered_ = false;  // the last call was Status; last_ holds its answer
  std::string failure_;
};

}  // namespace ports

#endif  // PORTS_SERIAL_LINE_H_
