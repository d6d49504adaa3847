// The FOSSIL driver of this system: answers interrupt 14h requests for one
// port line and the local screen.
#ifndef PLATFORM_LINE_DRIVER_H_
#define PLATFORM_LINE_DRIVER_H_

#include <cstdint>
#include <memory>
#include <string>

#include "platform/fossil_driver.h"
#include "platform/local_screen.h"
#include "platform/port_line.h"

namespace platform {

class LineDriver : public FossilDriver {
 public:
  // `line` may be null: then there is no device and 04h fails. `screen`
  // must outlive the driver.
  LineDriver(std::unique_ptr<PortLine> line, LocalScreen* screen);
  ~LineDriver() override;

  // Puts `line` (may be null) behind the driver in place of the one it had,
  // which is released first when it was open.
  void AttachLine(std::unique_ptr<PortLine> line);

  // Function by function:
  //   00h  rate and format (AL: line-control byte); returns the status word
  //   03h  status word: AH bit 6 output empty (bit 5 with it), AH bit 0 input
  //        ready, AL bit 7 carrier detect, AL bit 3 always set
  //   04h  open the line: 1954h when it is ready, 0 otherwise
  //   05h  release the line
  //   06h  DTR low (AL 0) or high (AL 1)
  //   0Ah  purge input
  //   0Bh  transmit AL without waiting: 1 queued, 0 not taken
  //   0Ch  peek: FFFFh nothing waiting, else the byte in AL (AH 0)
  //   13h  AL to the local screen, ANSI console path
  //   15h  AL to the local screen, BIOS path
  // What the line has to tell the sysop after 04h, 00h or 05h (a setting
  // the device did not take) goes to the local screen's text window, a
  // line each.
  // 13h and 15h work whether the line is open or not. Port functions while
  // the line is not open send nowhere: a transmitted byte is dropped as if
  // sent, the status shows empty output and no carrier, nothing is received.
  // Every other function number returns AX unchanged and does nothing. DX,
  // the port number, is not looked at: a driver serves the one line it was
  // made for.
  uint16_t Call(uint16_t ax, uint16_t dx) override;
  std::string FailureReason() const override;
  // The name of the line behind the driver; empty while there is none.
  std::string LineName() const override;

 private:
  uint16_t StatusWord();
  void ShowNotices();

  std::unique_ptr<PortLine> line_;
  LocalScreen* screen_;
  bool open_ = false;
  std::string failure_;
};

}  // namespace platform

#endif  // PLATFORM_LINE_DRIVER_H_
