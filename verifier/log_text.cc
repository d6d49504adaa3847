/*
 * Escapes text byte by byte for the log and undoes it in one left-to-right pass. The terminal form
 * is built on the file form, so a new escape in LogFileText changes both and needs its match in
 * LogFileBytes.
 */
#include "verifier/log_text.h"

#include <cstdint>

#include "platform/visible_text.h"

namespace verifier {

std::string TerminalLogText(std::string_view text) {
  return platform::TerminalSafeText(LogFileText(text));
}

std::string LogFileText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // Where char is signed, bytes from 80h up would compare as negative and be escaped as
    // controls.
    const uint8_t byte = static_cast<uint8_t>(c);
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (byte < 0x20 || byte == 0x7F) {
      platform::AppendHexByte(out, byte);
    } else {
      out += c;
    }
  }
  return out;
}

std::string LogFileBytes(std::string_view text) {
  auto hex = [](char c) {
    return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
  };
  std::string bytes;
  bytes.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char next = i + 1 < text.size() ? text[i + 1] : '\0';
    if (text[i] != '\\') {
      bytes += text[i];
    } else if (next == 'r' || next == 'n' || next == '\\') {
      bytes += next == 'r' ? '\r' : next == 'n' ? '\n' : '\\';
      // Skips the second character, so an escaped backslash followed by r gives those two
      // characters, not a CR.
      ++i;
    } else if (next == 'x' && i + 3 < text.size() && hex(text[i + 2]) >= 0 &&
               hex(text[i + 3]) >= 0) {
      bytes += static_cast<char>(hex(text[i + 2]) * 16 + hex(text[i + 3]));
      i += 3;
    } else {
      bytes += '\\';
    }
  }
  return bytes;
}

}  // namespace verifier
