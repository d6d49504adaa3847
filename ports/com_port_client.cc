#include "ports/com_port_client.h"

#include <cstddef>
#include <cstring>

// libtelnet.h needs size_t declared before it.
#include <libtelnet.h>

#include <algorithm>

#include "platform/visible_text.h"

namespace ports {
namespace {

constexpr unsigned char kComPortOption = 44;
// Client commands of the COM-PORT-OPTION; the server answers each with the
// same number plus 100.
constexpr uint8_t kSetBaudRate = 1;
constexpr uint8_t kSetDataSize = 2;
constexpr uint8_t kSetParity = 3;
constexpr uint8_t kSetStopSize = 4;
constexpr uint8_t kSetControl = 5;
constexpr uint8_t kNotifyModemState = 7;
constexpr uint8_t kSetModemStateMask = 11;
constexpr uint8_t kPurgeData = 12;
constexpr uint8_t kServerOffset = 100;

// SET-CONTROL values.
constexpr uint8_t kControlAskFlow = 0;
constexpr uint8_t kControlNoFlow = 1;
constexpr uint8_t kControlXonXoff = 2;
constexpr uint8_t kControlRtsCts = 3;
constexpr uint8_t kControlDtrOn = 8;
constexpr uint8_t kControlDtrOff = 9;
constexpr uint8_t kPurgeReceiveBuffer = 1;

// Carrier detect and its change bit: a server reports a change only when
// the masked state is not all zero, so a carrier that drops needs the
// change bit in the mask to be reported at all.
constexpr uint8_t kModemStateCarrier = 0x80;
constexpr uint8_t kModemStateCarrierChange = 0x08;

constexpr unsigned char kTelnetSe = 240;

// libtelnet answers the server's own offers from this table and refuses options not listed in it.
// The entry with -1 ends the table, so new options go before it.
const telnet_telopt_t kOptions[] = {
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {kComPortOption, TELNET_WILL, TELNET_DO},
    {-1, 0, 0},
};

std::string OneByte(uint8_t value) {
  return std::string(1, static_cast<char>(value));
}

// The rate as the option sends it: four bytes, most significant first.
std::string RateValue(uint32_t rate) {
  std::string value;
  // The cast keeps the low eight bits of each shift: 115200 is 0001C200h and goes out as 00 01 C2
  // 00.
  for (int shift = 24; shift >= 0; shift -= 8) value.push_back(static_cast<char>(rate >> shift));
  return value;
}

// kKeep has no value of its own on the wire. Configure and RestoreFlowControl test for it before
// they call, so it does not reach the server as "none".
uint8_t FlowValue(FlowControl flow) {
  switch (flow) {
    case FlowControl::kRtsCts:
      return kControlRtsCts;
    case FlowControl::kXonXoff:
      return kControlXonXoff;
    case FlowControl::kNone:
    case FlowControl::kKeep:
      break;
  }
  return kControlNoFlow;
}

// The SET-CONTROL values that answer for the outbound (or both ways) flow
// control: none, XON/XOFF, hardware, and flow by DCD, DTR or DSR.
bool IsFlowAnswer(uint8_t value) {
  // DTR on and off (8 and 9) come back under the same command number and must fall outside these
  // ranges, or they would be taken for the answer to a flow control request.
  return (value >= kControlNoFlow && value <= kControlRtsCts) || (value >= 17 && value <= 19);
}

std::string SettingName(uint8_t command) {
  switch (command) {
    case kSetBaudRate:
      return "rate";
    case kSetDataSize:
      return "data size";
    case kSetParity:
      return "parity";
    case kSetStopSize:
      return "stop size";
    default:
      return "flow control";
  }
}

// A value of a request or an answer in the sysop's words.
std::string ValueName(uint8_t command, std::string_view value) {
  if (command == kSetBaudRate) {
    uint32_t rate = 0;
    // An answer shorter than four bytes is read as far as it goes, and an empty one gives 0. The
    // bytes 00 00 25 80 give 9600.
    for (size_t i = 0; i < 4 && i < value.size(); ++i)
      rate = (rate << 8) | static_cast<uint8_t>(value[i]);
    return std::to_string(rate);
  }
  // An empty value reads as 0, which prints as "?" for parity and "0" for the other one-byte
  // settings.
  const uint8_t byte = value.empty() ? 0 : static_cast<uint8_t>(value[0]);
  switch (command) {
    case kSetParity: {
      static const char* const kParities[] = {"?", "none", "odd", "even", "mark", "space"};
      return byte < 6 ? kParities[byte] : std::to_string(byte);
    }
    case kSetStopSize:
      // Stop size 3 stands for one and a half bits; 1 and 2 mean themselves.
      return byte == 3 ? "1.5" : std::to_string(byte);
    case kSetControl:
      switch (byte) {
        case kControlNoFlow:
          return "none";
        case kControlXonXoff:
          return "XON/XOFF";
        case kControlRtsCts:
          return "RTS/CTS";
        case 17:
          return "DCD";
        case 18:
          return "DTR";
        case 19:
          return "DSR";
      }
      return std::to_string(byte);
    default:
      return std::to_string(byte);
  }
}

FlowControl FlowFromValue(uint8_t value) {
  switch (value) {
    case kControlNoFlow:
      return FlowControl::kNone;
    case kControlXonXoff:
      return FlowControl::kXonXoff;
    case kControlRtsCts:
      return FlowControl::kRtsCts;
  }
  // Flow by DCD, DTR or DSR has no FlowControl of its own. It becomes kKeep, which
  // RestoreFlowControl treats as nothing to put back.
  return FlowControl::kKeep;
}

}  // namespace

// Setting a flow control forces the question about the present one, since RestoreFlowControl can
// put back only what was learned before the change.
ComPortClient::ComPortClient(uint32_t lockbaud, FlowControl flow, bool ask_flow)
    : lockbaud_(lockbaud), flow_(flow), ask_flow_(ask_flow || flow != FlowControl::kKeep) {
  // libtelnet keeps this pointer for its callbacks, so the object must stay at one address for its
  // whole life; the deleted copy operations ensure that.
  telnet_ = telnet_init(kOptions, &ComPortClient::OnEvent, 0, this);
  if (telnet_ == nullptr) broken_ = true;
}

ComPortClient::~ComPortClient() {
  if (telnet_ != nullptr) telnet_free(telnet_);
}

void ComPortClient::Start(int64_t now_ms) {
  now_ms_ = now_ms;
  negotiate_deadline_ = now_ms + kNegotiateMs;
  if (telnet_ == nullptr) return;
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_BINARY);
  telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_BINARY);
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_SGA);
  telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_SGA);
  telnet_negotiate(telnet_, TELNET_WILL, kComPortOption);
}

void ComPortClient::Receive(std::string_view bytes, int64_t now_ms) {
  // libtelnet's callback carries no time, so the handlers below it read the time of the call from
  // now_ms_. It must be set before telnet_recv.
  now_ms_ = now_ms;
  if (telnet_ == nullptr || broken_ || bytes.empty()) return;
  telnet_recv(telnet_, bytes.data(), bytes.size());
  // HandleEvent only notes that binary was agreed. When that is the last piece missing, this call
  // is what makes the line ready.
  CheckReady();
}

void ComPortClient::OnEvent(telnet_t*, telnet_event_t* event, void* self) {
  static_cast<ComPortClient*>(self)->HandleEvent(event);
}

void ComPortClient::HandleEvent(telnet_event_t* event) {
  // Nothing of a broken stream counts, the rest of the bytes libtelnet was
  // given when it broke included.
  if (broken_) return;
  switch (event->type) {
    case TELNET_EV_DATA:
      if (skipping_subnegotiation_) break;
      if (!ready() && server_text_.size() < kServerTextRoom) {
        server_text_.append(event->data.buffer,
                            std::min(event->data.size, kServerTextRoom - server_text_.size()));
      }
      // Until the server confirms a purge, what arrives was received there
      // before the purge and is dropped with it.
      if (purges_pending_ > 0) break;
      data_.append(event->data.buffer, event->data.size);
      break;
    case TELNET_EV_SEND:
      output_.append(event->data.buffer, event->data.size);
      break;
    case TELNET_EV_WILL:  // the server enables an option on its side
    case TELNET_EV_DO:    // the server agrees that we enable one on ours
      if (event->neg.telopt == TELNET_TELOPT_BINARY)
        (event->type == TELNET_EV_DO ? binary_ours_ : binary_theirs_) = true;
      if (event->neg.telopt == kComPortOption && !com_port_) {
        com_port_ = true;
        Negotiated(now_ms_);
      }
      break;
    case TELNET_EV_SUBNEGOTIATION:
      if (event->sub.telopt == kComPortOption)
        HandleComPort(reinterpret_cast<const unsigned char*>(event->sub.buffer), event->sub.size);
      break;
    case TELNET_EV_IAC:
      // The end of a subnegotiation whose tail came out as data.
      if (event->iac.cmd == kTelnetSe) skipping_subnegotiation_ = false;
      break;
    case TELNET_EV_WARNING:
      // libtelnet's subnegotiation buffer is full: it hands the rest of the
      // subnegotiation on as data. None of it is the caller's.
      if (event->error.msg != nullptr &&
          std::strstr(event->error.msg, "subnegotiation buffer size limit") != nullptr)
        skipping_subnegotiation_ = true;
      break;
    case TELNET_EV_ERROR:
      broken_ = true;
      break;
    case TELNET_EV_COMPRESS:
      // libtelnet unpacks a compressed stream (COMPRESS2) a server starts
      // though the client refused it: a few bytes could unpack into a
      // thousand times as much to answer. A server that does so is broken.
      if (event->compress.state != 0) broken_ = true;
      break;
    default:
      break;
  }
}

// The mask goes out through Send rather than Ask because some servers never acknowledge it. That
// silence is handled by the settle deadline and leaves no notice for the sysop.
void ComPortClient::Negotiated(int64_t now_ms) {
  Send(kSetModemStateMask, OneByte(kModemStateCarrier | kModemStateCarrierChange));
  phase_ = Phase::kSettling;
  settle_deadline_ = now_ms + kModemStateSettleMs;
}

void ComPortClient::HandleComPort(const unsigned char* body, size_t size) {
  if (size < 1) return;
  const uint8_t command = body[0];
  // The first byte is the command and the rest its value, which is empty when the body is a single
  // byte.
  const std::string_view value(reinterpret_cast<const char*>(body + 1), size - 1);
  if (command == kServerOffset + kNotifyModemState) {
    if (size >= 2) HandleModemState(body[1]);
  } else if (command == kServerOffset + kSetModemStateMask) {
    mask_acknowledged_ = true;
  } else if (command == kServerOffset + kPurgeData) {
    // A confirmation may come after Advance has given the purge up and set the count to 0, so it
    // must not go below that.
    if (purges_pending_ > 0) --purges_pending_;
  } else if (command > kServerOffset && command <= kServerOffset + kSetControl) {
    HandleAnswer(static_cast<uint8_t>(command - kServerOffset), value);
  }
}

// Until the line has settled, a state is only remembered, unless the mask was acknowledged or sent
// twice. From kConfiguring on, each state sets the carrier at once. An acknowledgement alone does
// not settle anything; a state has to follow it.
void ComPortClient::HandleModemState(uint8_t state) {
  const bool carrier = (state & kModemStateCarrier) != 0;
  if (phase_ == Phase::kNegotiating || phase_ == Phase::kSettling) {
    // A state sent before the server took the mask may be one it had
    // cached before it read the device (ser2net's first "no carrier").
    if (phase_ == Phase::kSettling && (mask_acknowledged_ || mask_resent_)) {
      Settled(carrier, now_ms_);
      return;
    }
    state_seen_ = true;
    newest_carrier_ = carrier;
    return;
  }
  carrier_ = carrier;
}

// The open's settings go out only now, not as the option is agreed:
// ser2net drops a request sent the moment it agrees to the option.
void ComPortClient::Settled(bool carrier, int64_t now_ms) {
  carrier_ = carrier;
  phase_ = Phase::kConfiguring;
  settle_deadline_ = kNever;
  Configure(now_ms);
}

void ComPortClient::Configure(int64_t now_ms) {
  if (lockbaud_ != 0) Ask(kSetBaudRate, RateValue(lockbaud_), now_ms);
  // The question has to go out before the new flow control is set, or the server would report the
  // new one as what it found. Both answers carry the same command number, so their order also
  // tells HandleAnswer which is which.
  if (ask_flow_) Ask(kSetControl, OneByte(kControlAskFlow), now_ms);
  if (flow_ != FlowControl::kKeep) Ask(kSetControl, OneByte(FlowValue(flow_)), now_ms);
  CheckReady();
}

// Missing binary still counts as negotiating while the settings are awaited, so
// negotiate_deadline_ covers it. Unanswered settings do not count; they have their own limit in
// Advance.
bool ComPortClient::Negotiating() const {
  return phase_ == Phase::kNegotiating || phase_ == Phase::kSettling ||
         (phase_ == Phase::kConfiguring && !(binary_ours_ && binary_theirs_));
}

// There is no way back from kReady, so requests made later, such as a new line format, leave the
// line ready while they wait.
void ComPortClient::CheckReady() {
  if (phase_ == Phase::kConfiguring && requests_.empty() && binary_ours_ && binary_theirs_)
    phase_ = Phase::kReady;
}

void ComPortClient::HandleAnswer(uint8_t command, std::string_view value) {
  if (command == kSetControl && (value.empty() || !IsFlowAnswer(static_cast<uint8_t>(value[0]))))
    return;  // DTR, RTS, BREAK: nothing awaits those answers
  // The oldest request with the same command takes the answer. After a flow question and a
  // setting, the answers 1 and 3 mean "none" was found and RTS/CTS was set.
  auto request = std::find_if(requests_.begin(), requests_.end(),
                              [command](const Request& r) { return r.command == command; });
  if (request == requests_.end()) return;
  const bool asking_flow =
      command == kSetControl && static_cast<uint8_t>(request->value[0]) == kControlAskFlow;
  if (asking_flow) {
    found_flow_ = FlowFromValue(static_cast<uint8_t>(value[0]));
  } else if (value.substr(0, request->value.size()) != request->value) {
    notices_.push_back("the server set the " + SettingName(command) + " to " +
                       ValueName(command, value) + ", not " + ValueName(command, request->value));
  }
  requests_.erase(request);
  CheckReady();
}

// libtelnet adds the framing around the body and doubles an FFh inside it, so callers pass plain
// values. On a broken stream nothing is sent, though Ask still queues its request; Advance and
// answers_pending then disregard the queue.
void ComPortClient::Send(uint8_t command, const std::string& value) {
  if (telnet_ == nullptr || broken_) return;
  std::string body(1, static_cast<char>(command));
  body += value;
  telnet_subnegotiation(telnet_, kComPortOption, body.data(), body.size());
}

void ComPortClient::Ask(uint8_t command, const std::string& value, int64_t now_ms) {
  Send(command, value);
  requests_.push_back({command, value, now_ms, false});
}

void ComPortClient::Advance(int64_t now_ms) {
  now_ms_ = now_ms;
  if (broken_) return;
  // The flag stays set, but the machine goes on working and may still become ready; giving up the
  // line is the caller's decision.
  if (Negotiating() && now_ms >= negotiate_deadline_) timed_out_ = true;
  // Agreed at 1000 with no acknowledgement, the mask is sent again at 1300, and at 1600 the newest
  // state seen is taken. If none was seen, the deadline is switched off and the negotiation's own
  // limit remains.
  if (phase_ == Phase::kSettling && now_ms >= settle_deadline_) {
    if (!mask_resent_) {
      // ser2net answers a mask with the state it holds now.
      Send(kSetModemStateMask, OneByte(kModemStateCarrier | kModemStateCarrierChange));
      mask_resent_ = true;
      // Counted from now rather than from the old deadline, so a late call to Advance still gives
      // the server the full time.
      settle_deadline_ = now_ms + kModemStateSettleMs;
    } else if (state_seen_) {
      Settled(newest_carrier_, now_ms);
    } else {
      settle_deadline_ = kNever;  // only a state ends the wait now
    }
  }
  if (purges_pending_ > 0 && now_ms >= purge_deadline_) purges_pending_ = 0;
  // A request sent at 0 is repeated at 2000 and given up at 4000. Erasing from a deque invalidates
  // its iterators, so the loop has to go on from the one erase returns.
  for (auto request = requests_.begin(); request != requests_.end();) {
    if (now_ms - request->sent_ms < kAnswerMs) {
      ++request;
      continue;
    }
    if (!request->resent) {
      Send(request->command, request->value);
      request->sent_ms = now_ms;
      request->resent = true;
      ++request;
      continue;
    }
    const bool asking_flow = request->command == kSetControl &&
                             static_cast<uint8_t>(request->value[0]) == kControlAskFlow;
    notices_.push_back(asking_flow ? "the server did not say which flow control the port has"
                                   : "the server did not answer the request to set the " +
                                         SettingName(request->command) + " to " +
                                         ValueName(request->command, request->value));
    request = requests_.erase(request);
  }
  // Giving up the last request can be what the line was waiting for: a server that ignores a
  // setting delays readiness but does not prevent it.
  CheckReady();
}

// These conditions must match those in Advance. A deadline that stayed here after it was dealt
// with would wake the caller again and again, which is why negotiate_deadline_ is left out once
// timed_out_ is set.
int64_t ComPortClient::NextDeadline() const {
  int64_t next = kNever;
  if (broken_) return next;
  if (Negotiating() && !timed_out_) next = std::min(next, negotiate_deadline_);
  if (phase_ == Phase::kSettling) next = std::min(next, settle_deadline_);
  if (purges_pending_ > 0) next = std::min(next, purge_deadline_);
  for (const Request& request : requests_) next = std::min(next, request.sent_ms + kAnswerMs);
  return next;
}

// The tests follow the order of the negotiation, so the earliest missing step is named even when
// later ones are missing too.
std::string ComPortClient::why_not_ready() const {
  if (!com_port_) return "no RFC 2217 answer from the server";
  if (!binary_ours_ || !binary_theirs_) return "the server refused binary transmission";
  return "the server reported no modem state";
}

std::string ComPortClient::ServerText() const {
  // Each run of white space becomes one blank, none at either end; the rest
  // is escaped for the terminal.
  std::string text;
  // White space is folded before the escaping, so a line end becomes a blank and not a pair of
  // escape codes.
  for (char c : server_text_) {
    if (c == '\r' || c == '\n' || c == '\t' || c == ' ') {
      if (!text.empty() && text.back() != ' ') text += ' ';
    } else {
      text += c;
    }
  }
  if (!text.empty() && text.back() == ' ') text.pop_back();
  return platform::TerminalSafeText(text);
}

void ComPortClient::SendData(uint8_t byte) {
  if (telnet_ == nullptr || broken_) return;
  const char data = static_cast<char>(byte);
  telnet_send(telnet_, &data, 1);  // doubles an FFh
}

// Not queued as a request: HandleAnswer discards the server's reply, so waiting for it would end
// in a resend and a false notice.
void ComPortClient::SetDtr(bool raised) {
  Send(kSetControl, OneByte(raised ? kControlDtrOn : kControlDtrOff));
}

void ComPortClient::SetLineFormat(const platform::LineFormat& format, int64_t now_ms) {
  Ask(kSetBaudRate, RateValue(format.rate), now_ms);
  Ask(kSetDataSize, OneByte(static_cast<uint8_t>(format.data_bits)), now_ms);
  const uint8_t parity = format.parity == platform::Parity::kOdd    ? 2
                         : format.parity == platform::Parity::kEven ? 3
                                                                    : 1;
  Ask(kSetParity, OneByte(parity), now_ms);
  Ask(kSetStopSize, OneByte(static_cast<uint8_t>(format.stop_bits)), now_ms);
}

// Purges are counted, so with two under way data is dropped until both are confirmed, and the
// newest one sets the time limit for all. Bytes already in data_ stay there.
void ComPortClient::PurgeReceive(int64_t now_ms) {
  Send(kPurgeData, OneByte(kPurgeReceiveBuffer));
  ++purges_pending_;
  purge_deadline_ = now_ms + kPurgeAnswerMs;
}

// Nothing is sent if the start changed nothing, if the server's setting is unknown, or if it was
// already the one wanted.
void ComPortClient::RestoreFlowControl(int64_t now_ms) {
  if (flow_ == FlowControl::kKeep || found_flow_ == FlowControl::kKeep || found_flow_ == flow_)
    return;
  Ask(kSetControl, OneByte(FlowValue(found_flow_)), now_ms);
}

std::vector<std::string> ComPortClient::TakeNotices() {
  std::vector<std::string> taken;
  taken.swap(notices_);
  return taken;
}

}  // namespace ports
