// A port line over TCP to a serial port served on the network with the
// Telnet COM-PORT-OPTION (RFC 2217), named as rfc2217://HOST:PORT.
#ifndef PORTS_RFC2217_LINE_H_
#define PORTS_RFC2217_LINE_H_

#include <cstdint>
#include <string>

#include "platform/port_line.h"

struct telnet_t;
union telnet_event_t;

namespace ports {

class Rfc2217Line : public platform::PortLine {
 public:
  // `url` is "rfc2217://HOST:PORT"; HOST may be a name, an IPv4 address or
  // an IPv6 address in brackets. `lockbaud` 0 lets 00h set the rate; any
  // other value sets the port to that rate at open and ignores 00h.
  Rfc2217Line(std::string url, uint32_t lockbaud);
  ~Rfc2217Line() override;
  Rfc2217Line(const Rfc2217Line&) = delete;
  Rfc2217Line& operator=(const Rfc2217Line&) = delete;

  // Connects (bounded in time), negotiates binary transmission both ways,
  // suppress-go-ahead and the COM-PORT-OPTION, and asks for carrier-detect
  // notifications. Ready once the server has agreed and reported the
  // modem state.
  bool Open() override;
  std::string FailureReason() const override { return failure_; }
  // Sends what is still queued and closes the connection. What the server
  // then does with the port (DTR in particular) is the server's setting.
  void Close() override;
  void SetLineControl(uint8_t line_control) override;
  // Carrier from the server's last modem-state notification; a connection
  // the server closed is a lost carrier.
  platform::LineStatus Status() override;
  void SetDtr(bool raised) override;
  // Drops what waits here and asks the server to drop its receive buffer;
  // data the server sent before it did so is dropped on arrival.
  void PurgeInput() override;
  bool TransmitNoWait(uint8_t byte) override;
  int Peek() override;

 private:
  static void OnTelnetEvent(telnet_t* telnet, telnet_event_t* event, void* self);
  void HandleEvent(telnet_event_t* event);
  void HandleComPort(const unsigned char* data, size_t size);
  bool Fail(const std::string& reason);
  bool Connect(const std::string& host, const std::string& port, int timeout_ms);
  bool Negotiate(int timeout_ms);
  void SendComPort(uint8_t command, const std::string& value);
  void Pump();
  void ReadSocket();
  void FlushOutput();
  void Disconnect();
  platform::LineStatus Current();

  std::string url_;
  uint32_t lockbaud_;
  int fd_ = -1;
  telnet_t* telnet_ = nullptr;
  bool gone_ = false;  // the server closed the connection
  bool carrier_ = false;
  bool modem_state_known_ = false;
  bool com_port_ok_ = false;
  bool binary_ours_ = false;    // we send in binary
  bool binary_theirs_ = false;  // the server does
  int purges_pending_ = 0;      // purge requests the server has not confirmed
  int64_t purge_deadline_ms_ = 0;
  std::string input_;
  std::string output_;  // Telnet bytes not yet taken by the socket
  platform::LineStatus last_;
  bool answered_ = false;  // the last call was Status; last_ holds its answer
  std::string failure_;
};

}  // namespace ports

#endif  // PORTS_RFC2217_LINE_H_
