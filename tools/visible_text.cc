/*
 * Writes raw bytes as readable text. AppendVisible settles the form of one byte; VisibleText sends
 * it every byte, while AppendQuotedText copies plain runs whole and sends it only the bytes
 * between them.
 */
#include "tools/visible_text.h"

#include <array>
#include <cstdint>
#include <cstdio>

#include "platform/cp437.h"

namespace tools {

namespace {

void AppendVisible(std::string& out, uint8_t byte, bool quoted) {
  if (byte == '\\') {
    out += "\\\\";
  } else if (quoted && byte == '"') {
    out += "\\\"";
  } else if (byte >= 0x20 && byte < 0x7F) {
    out += static_cast<char>(byte);
  } else if (byte >= 0x80 && byte < 0xFF) {
    out += platform::Cp437Glyph(byte);
  } else {
    char hex[8];
    std::snprintf(hex, sizeof hex, "\\x%02X", byte);
    out += hex;
  }
}

// The bytes a quoted text shows as they are.
constexpr std::array<bool, 256> kPlain = [] {
  std::array<bool, 256> plain{};
  // Must agree with AppendVisible: a byte marked plain here is copied without passing through it.
  for (int byte = 0x20; byte < 0x7F; ++byte) plain[byte] = byte != '\\' && byte != '"';
  return plain;
}();

}  // namespace

std::string VisibleText(std::string_view bytes) {
  std::string out;
  for (char c : bytes) AppendVisible(out, static_cast<uint8_t>(c), false);
  return out;
}

std::string QuotedText(std::string_view bytes, size_t limit) {
  std::string out;
  AppendQuotedText(out, bytes, limit);
  return out;
}

void AppendQuotedText(std::string& out, std::string_view bytes, size_t limit) {
  out += '"';
  const size_t shown = bytes.size() > limit ? limit : bytes.size();
  for (size_t i = 0; i < shown;) {
    // Runs of plain text go in whole.
    size_t plain = i;
    while (plain < shown && kPlain[static_cast<uint8_t>(bytes[plain])]) ++plain;
    out.append(bytes.data() + i, plain - i);
    if (plain < shown) AppendVisible(out, static_cast<uint8_t>(bytes[plain]), true);
    // Steps over the byte just escaped. After a run that reached the end, i is shown + 1, which
    // also ends the loop.
    i = plain + 1;
  }
  out += '"';
  // The limit counts input bytes, not characters written: 250 bytes at a limit of 200 end in "...
  // (250 bytes)".
  if (shown < bytes.size()) out += "... (" + std::to_string(bytes.size()) + " bytes)";
}

}  // namespace tools
