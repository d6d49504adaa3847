#include "verifier/log_text.h"

#include <cstdint>

namespace verifier {

namespace {

void AppendHex(std::string& out, uint8_t byte) {
  static const char kHex[] = "0123456789ABCDEF";
  out += "\\x";
  out += kHex[byte >> 4];
  out += kHex[byte & 0x0F];
}

}  // namespace

std::string LogFileText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const uint8_t byte = static_cast<uint8_t>(c);
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (byte < 0x20 || byte == 0x7F) {
      AppendHex(out, byte);
    } else {
      out += c;
    }
  }
  return out;
}

std::string TerminalSafeText(std::string_view line) {
  std::string out;
  out.reserve(line.size());
  for (char c : line) {
    const uint8_t byte = static_cast<uint8_t>(c);
    if (byte < 0x20 || byte >= 0x7F) {
      AppendHex(out, byte);
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace verifier
