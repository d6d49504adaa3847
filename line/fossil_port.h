// The verifier's one way to the serial port, the modem's control lines and
// the driver's local-screen functions: a gate that hands a request word (AX)
// and the port number (DX) to the FOSSIL driver, and one thin operation per
// driver function used. Every operation returns the driver's AX; callers
// look at it only where the comment says so.
#ifndef LINE_FOSSIL_PORT_H_
#define LINE_FOSSIL_PORT_H_

#include <cstdint>
#include <functional>
#include <string>

#include "platform/clock.h"
#include "platform/fossil_driver.h"

namespace line {

class FossilPort {
 public:
  // The port number starts as 0, the first serial port.
  FossilPort(platform::FossilDriver& driver, platform::Clock& clock)
      : driver_(driver), clock_(clock) {}

  // The PORT setting, passed unchanged as DX on every call.
  void set_port(int16_t port) { port_ = port; }
  int16_t port() const { return port_; }

  // The gate: one interrupt 14h call. Every wait of the run polls the
  // driver through here, so this is where a stop request is noticed: before
  // the call goes to the driver, the stop handler (when one is set) is
  // taken away and called with the signal, and it ends the run.
  uint16_t Call(uint16_t ax);

  // Called once, on the first driver call after a stop request; empty for
  // none. Cleared when it is called.
  void set_stop_handler(std::function<void(int signal)> handler) {
    stop_handler_ = std::move(handler);
  }
  // What Call does first: calls the stop handler when a stop request waits.
  void CheckStop();

  uint16_t Initialize();                  // 0400h; 1954h: driver present, port taken
  uint16_t Deinitialize();                // 0500h
  uint16_t SetBaud(uint8_t speed_code);   // 00xxh, xx the line-control byte
  uint16_t Status();                      // 0300h; 0080h carrier, 4000h output empty
  uint16_t SetDtr(bool raise);            // 0601h raises, 0600h lowers
  uint16_t PurgeInput();                  // 0A00h
  uint16_t TransmitNoWait(uint8_t byte);  // 0Bxxh; 0: not taken
  uint16_t Peek();                        // 0C00h; FFFFh: nothing waiting
  uint16_t WriteLocalAnsi(uint8_t byte);  // 13xxh
  uint16_t WriteLocalBios(uint8_t byte);  // 15xxh

  // Drops the line: DTR low, one second, DTR high, one second. The port
  // stays initialised.
  void HangUp();
  // Whether HangUp has begun once: from then on the caller is no longer on
  // the BBS's line.
  bool hung_up() const { return hung_up_; }

  // After a failed Initialize: the device and why it did not open.
  std::string FailureReason() const { return driver_.FailureReason(); }
  // The device behind the port, as the sysop named it.
  std::string LineName() const { return driver_.LineName(); }

 private:
  platform::FossilDriver& driver_;
  platform::Clock& clock_;
  int16_t port_ = 0;
  std::function<void(int)> stop_handler_;
  bool hung_up_ = false;
};

}  // namespace line

#endif  // LINE_FOSSIL_PORT_H_
