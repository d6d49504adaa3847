// The RFC 2217 client on arbitrary server bytes, in memory: the input is a
// schedule of what the server sends (any bytes, a willing server's
// greeting among them), time moving on, and the line's calls. Nothing may
// crash, leak or hang, and:
// - bytes from the server without a Telnet command among them are the
//   data, whole and in order, unless a purge dropped some;
// - the data the line sends reaches the server whole and in order (an FFh
//   doubled), whatever commands go with it, until the server's Telnet
//   breaks the stream;
// - after time moves on nothing is due at once (a waiting line never
//   spins), and every request is answered or given up in time;
// - what the client sends in answer to the server grows no faster than
//   what the server sent (a refusal for an offer, and once the few
//   requests of the start), so the line's bounded reading bounds it too;
// - the server's text shown on the screen is printable ASCII.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/line_control.h"
#include "ports/com_port_client.h"
#include "ports/flow_control.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

// What a willing server says: binary both ways, suppress-go-ahead, the
// COM-PORT-OPTION, the mask taken; then a modem state.
const char kGreeting[] =
    "\xff\xfb\x00\xff\xfd\x00\xff\xfb\x03\xff\xfd\x03\xff\xfd\x2c"
    "\xff\xfa\x2c\x6f\x88\xff\xf0";

// The data bytes of the Telnet stream the client sent: commands,
// negotiations and subnegotiations taken out, a doubled FFh made one.
std::string DataOf(const std::string& stream) {
  enum { kData, kIac, kOption, kSub, kSubIac } state = kData;
  std::string data;
  for (char c : stream) {
    const uint8_t byte = static_cast<uint8_t>(c);
    switch (state) {
      case kData:
        if (byte == 0xFF) {
          state = kIac;
        } else {
          data.push_back(c);
        }
        break;
      case kIac:
        if (byte == 0xFF) {
          data.push_back(c);
          state = kData;
        } else if (byte >= 0xFB && byte <= 0xFE) {
          state = kOption;
        } else if (byte == 0xFA) {
          state = kSub;
        } else {
          state = kData;
        }
        break;
      case kOption:
        state = kData;
        break;
      case kSub:
        if (byte == 0xFF) state = kSubIac;
        break;
      case kSubIac:
        state = byte == 0xF0 ? kData : kSub;
        break;
    }
  }
  return data;
}

// What the client sends once in answer to the server: the modem-state
// mask when the option is agreed, and the start's rate and flow control
// when the state counts (31 bytes).
constexpr size_t kStartRequests = 32;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::FuzzInput input(data, size);
  const uint8_t flags = input.Byte();
  const uint32_t lockbaud = (flags & 1) ? 9600 : 0;
  static const ports::FlowControl kFlows[] = {ports::FlowControl::kKeep, ports::FlowControl::kNone,
                                              ports::FlowControl::kXonXoff,
                                              ports::FlowControl::kRtsCts};
  const ports::FlowControl flow = kFlows[(flags >> 1) & 3];
  ports::ComPortClient client(lockbaud, flow, (flags & 8) != 0);

  int64_t now = 1000000;
  client.Start(now);
  std::string plain;  // data the server sent without a Telnet command
  bool commands = false;
  bool purged = false;
  std::string received;
  std::string sent_data;
  std::string stream;
  size_t heard = 0;     // bytes the server sent
  size_t answered = 0;  // bytes the client sent while taking them in
  auto hear = [&](const std::string& bytes) {
    client.Receive(bytes, now);
    heard += bytes.size();
    answered += client.output().size();
    FUZZ_CHECK(answered <= heard + kStartRequests);
  };
  auto collect = [&] {
    stream += client.output();
    client.output().clear();
    received += client.data();
    client.data().clear();
  };
  collect();
  while (!input.empty()) {
    const uint8_t op = input.Byte();
    switch (op % 8) {
      case 0: {
        const std::string bytes = input.Bytes(255);
        if (bytes.find('\xff') != std::string::npos) {
          commands = true;
        } else {
          plain += bytes;
        }
        hear(bytes);
        break;
      }
      case 1:
        now += input.U16() % 3000;
        client.Advance(now);
        FUZZ_CHECK(client.NextDeadline() > now);
        break;
      case 2: {
        const uint8_t byte = input.Byte();
        // A stream broken by a server's bad Telnet takes nothing more: the
        // line reports it gone.
        if (!client.broken()) sent_data.push_back(static_cast<char>(byte));
        client.SendData(byte);
        break;
      }
      case 3:
        client.SetDtr((op & 8) != 0);
        break;
      case 4:
        client.SetLineFormat(platform::DecodeLineControl(input.Byte()), now);
        break;
      case 5:
        client.PurgeReceive(now);
        purged = true;
        break;
      case 6:
        client.RestoreFlowControl(now);
        client.TakeNotices();
        break;
      default: {
        std::string greeting(kGreeting, sizeof kGreeting - 1);
        greeting += (op & 8) ? std::string("\xff\xfa\x2c\x6b\x80\xff\xf0", 7)
                             : std::string("\xff\xfa\x2c\x6b\x00\xff\xf0", 7);
        hear(greeting);
        break;
      }
    }
    collect();
  }
  if (!commands && !purged) FUZZ_CHECK(received == plain);
  FUZZ_CHECK(DataOf(stream) == sent_data);
  // The modem state counts within two rounds (the mask sent again, then
  // the newest state taken); a request waits kAnswerMs, is sent once more
  // and waits as long again.
  for (int round = 0; round < 4; ++round) {
    now += ports::ComPortClient::kAnswerMs;
    client.Advance(now);
    collect();
  }
  FUZZ_CHECK(!client.answers_pending());
  FUZZ_CHECK(client.NextDeadline() > now);
  for (char c : client.ServerText()) FUZZ_CHECK(c >= 0x20 && c < 0x7F);
  return 0;
}
