// One serial line as the driver layer sees it: a device behind the FOSSIL
// functions that touch the port. LineDriver turns interrupt 14h requests
// into these calls; each kind of device (a serial device, a port served over
// the network, a test double) implements them.
#ifndef PLATFORM_PORT_LINE_H_
#define PLATFORM_PORT_LINE_H_

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// How long a line's output may stand still, taken by nobody, before the
// door gives up on the line: the line console's stall bound, and how long
// a network line waits for a server that takes none of its output.
constexpr int kOutputStallSeconds = 180;

struct LineStatus {
  bool carrier = false;       // carrier detect from the modem
  bool output_empty = false;  // everything handed over has been sent
  bool input_ready = false;   // at least one received byte waits
};

class PortLine {
 public:
  virtual ~PortLine() = default;
  // The device as the sysop named it: a path, or rfc2217://HOST:PORT. The
  // door's messages about the line name it so.
  virtual std::string Name() const = 0;
  // 04h: opens the device and makes it ready. False when it cannot;
  // FailureReason() then says why.
  virtual bool Open() = 0;
  virtual std::string FailureReason() const = 0;
  // 05h: releases the device; DTR and the connection stay as they are.
  virtual void Close() = 0;
  // 00h: rate, parity, stop bits and word length from the FOSSIL
  // line-control byte.
  virtual void SetLineControl(uint8_t line_control) = 0;
  // 03h. Where nothing has changed a line may wait for news before it
  // answers, at most until the verifier's polling would next see the time
  // move on, so that polling does not spin a core.
  virtual LineStatus Status() = 0;
  // 06h: raises or lowers DTR.
  virtual void SetDtr(bool raised) = 0;
  // 0Ah: drops every received byte still waiting.
  virtual void PurgeInput() = 0;
  // 0Bh: queues one byte without waiting; false when there is no room.
  virtual bool TransmitNoWait(uint8_t byte) = 0;
  // 0Ch: the next received byte without taking it, or -1 when none waits.
  // May wait for input, as Status() may.
  virtual int Peek() = 0;
  // Takes the next received byte, as 02h does but without its wait: -1
  // when none waits. May wait for input, as Peek() may. (The door reads a
  // key with Peek and a purge; a modem's answer of many bytes is read so.)
  virtual int Receive() = 0;
  // Lines for the sysop's screen about what the device did not do as asked
  // (a rate the server did not take, say); each is handed out once.
  virtual std::vector<std::string> TakeNotices() { return {}; }
  // Empty while the line lives; once it has died (the device hung up, the
  // server closed the connection, broke its protocol or stopped reading),
  // why, as a notice of it would say after the line's name. A dead line
  // takes every byte and sends it nowhere, and has no carrier.
  virtual std::string GoneReason() const { return {}; }
};

}  // namespace platform

#endif  // PLATFORM_PORT_LINE_H_
