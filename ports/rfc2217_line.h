// A port line over TCP to a serial port served on the network with the
// Telnet COM-PORT-OPTION (RFC 2217), named as rfc2217://HOST:PORT. The
// protocol is ComPortClient's; this line holds the socket.
#ifndef PORTS_RFC2217_LINE_H_
#define PORTS_RFC2217_LINE_H_

#include <cstdint>
#include <memory>
#include <string>

#include "ports/com_port_client.h"
#include "ports/fd_line.h"
#include "ports/flow_control.h"

namespace ports {

class Rfc2217Line : public FdLine {
 public:
  // `url` is "rfc2217://HOST:PORT"; HOST may be a name, an IPv4 address or
  // an IPv6 address in brackets. `lockbaud` 0 lets 00h set the rate; any
  // other value sets the port to that rate at open and ignores 00h. `flow`
  // other than kKeep is set at open and put back at release.
  // With `ask_flow` the server is asked for its flow control even when
  // `flow` is kKeep.
  Rfc2217Line(std::string url, uint32_t lockbaud, FlowControl flow, platform::TickSchedule& ticks,
              bool ask_flow = false);
  ~Rfc2217Line() override;

  // After a successful open: the server's flow control as found (kKeep
  // when it was not asked).
  FlowControl found_flow() const;

 protected:
  // Connects (bounded in time) and waits until the client is ready: the
  // options agreed, a modem state that counts, the start's settings
  // answered. A server that closes the connection meanwhile fails with the
  // text it sent, if any.
  bool OpenLine() override;
  // Puts the flow control back, sends what is still queued and closes the
  // connection in order. What the server then does with the port (DTR in
  // particular) is the server's setting.
  void CloseLine() override;
  // Rate, data size, parity and stop size, each answer awaited; ignored on
  // a locked port.
  void ApplyLineControl(uint8_t line_control) override;
  void ApplyDtr(bool raised) override;
  // Asks the server to drop its receive buffer; data it sent before it did
  // so is dropped on arrival.
  void PurgeDevice() override;
  void Absorb(std::string_view bytes) override;
  void QueueByte(uint8_t byte) override;
  // From the server's last modem state that counts.
  bool ReadCarrier() override;
  void Advance() override;
  int64_t NextDeadlineNs() override;

 private:
  bool Connect(const std::string& host, const std::string& port);
  // Moves the client's output and data into the line's buffers, its
  // notices to the line's, and a broken stream to a dead line.
  void Collect();
  // Waits until no request awaits its answer, or `deadline_ns`.
  void AwaitAnswers(int64_t deadline_ns);

  std::string url_;
  uint32_t lockbaud_;
  FlowControl flow_;
  bool ask_flow_;
  std::unique_ptr<ComPortClient> client_;
};

}  // namespace ports

#endif  // PORTS_RFC2217_LINE_H_
