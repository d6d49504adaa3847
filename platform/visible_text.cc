/*
 * Turns raw bytes into printable text and folds ASCII letter case. The terminal, journal and
 * console forms share one loop, HexEscaped, and differ only in the test they pass to it.
 * VisibleText copies from a 256-entry table built through AppendVisible, which the quoted form
 * calls directly because it must also escape the quote.
 */
#include "platform/visible_text.h"

#include <array>

#include "platform/cp437.h"

namespace platform {

namespace {

void AppendVisible(std::string& out, uint8_t byte, bool quoted) {
  if (byte == '\\') {
    out += "\\\\";
  } else if (quoted && byte == '"') {
    out += "\\\"";
  } else if (byte >= 0x20 && byte < 0x7F) {
    out += static_cast<char>(byte);
  } else if (byte >= 0x80 && byte < 0xFF) {
    // FFh is left to the hex branch: its glyph is a no-break space, which would look like a blank.
    out += Cp437Glyph(byte);
  } else {
    AppendHexByte(out, byte);
  }
}

// The bytes a quoted text shows as they are.
constexpr std::array<bool, 256> kPlain = [] {
  std::array<bool, 256> plain{};
  // Must stay in step with AppendVisible: a byte marked here is copied without passing through it.
  for (int byte = 0x20; byte < 0x7F; ++byte) plain[byte] = byte != '\\' && byte != '"';
  return plain;
}();

// `text` with each byte that `escaped` picks written \xHH.
std::string HexEscaped(std::string_view text, bool (*escaped)(uint8_t byte)) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // Where char is signed, E9h would be negative and pass as below 20h without this cast.
    const uint8_t byte = static_cast<uint8_t>(c);
    if (escaped(byte)) {
      AppendHexByte(out, byte);
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::string UpperCaseAscii(std::string text) {
  for (char& c : text) c = UpperCaseAscii(c);
  return text;
}

std::string LowerCaseAscii(std::string text) {
  for (char& c : text) c = LowerCaseAscii(c);
  return text;
}

void AppendHexByte(std::string& out, uint8_t byte) {
  static const char kHex[] = "0123456789ABCDEF";
  out += "\\x";
  out += kHex[byte >> 4];
  out += kHex[byte & 0x0F];
}

std::string TerminalSafeText(std::string_view text) {
  return HexEscaped(text, [](uint8_t byte) { return byte < 0x20 || byte >= 0x7F; });
}

std::string JournalText(std::string_view text) {
  return HexEscaped(text,
                    [](uint8_t byte) { return (byte < 0x20 && byte != '\t') || byte == 0x7F; });
}

std::string ConsoleText(std::string_view text) {
  return HexEscaped(text, [](uint8_t byte) { return byte < 0x20 || byte == 0x7F; });
}

const VisibleForm* VisibleForms() {
  // Built once, on the first call; the returned pointer stays good for the rest of the program.
  static const std::array<VisibleForm, 256> forms = [] {
    std::array<VisibleForm, 256> made{};
    for (int byte = 0; byte < 256; ++byte) {
      std::string text;
      AppendVisible(text, static_cast<uint8_t>(byte), false);
      VisibleForm& form = made[byte];
      // copy() adds no terminating NUL, so readers need `size`; a \xHH form fills all four bytes.
      text.copy(form.text, sizeof form.text);
      form.size = static_cast<uint8_t>(text.size());
      // Counts the bytes that are not UTF-8 continuations: FEh becomes E2 96 A0, one column, while
      // \x1B takes four.
      for (char c : text) form.columns += (static_cast<uint8_t>(c) & 0xC0) != 0x80;
    }
    return made;
  }();
  return forms.data();
}

std::string Cp437JournalText(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) {
    const uint8_t byte = static_cast<uint8_t>(c);
    if (byte < 0x20 || byte == 0x7F) {
      AppendHexByte(out, byte);
    } else {
      out += Cp437Glyph(byte);
    }
  }
  return out;
}

std::string VisibleText(std::string_view bytes) {
  const VisibleForm* forms = VisibleForms();
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) {
    const VisibleForm& form = forms[static_cast<uint8_t>(c)];
    out.append(form.text, form.size);
  }
  return out;
}

std::string QuotedText(std::string_view bytes, size_t limit) {
  std::string out;
  AppendQuotedText(out, bytes, limit);
  return out;
}

void AppendQuotedText(std::string& out, std::string_view bytes, size_t limit) {
  out += '"';
  // The limit counts input bytes, so the escaped output can be longer.
  const size_t shown = bytes.size() > limit ? limit : bytes.size();
  for (size_t i = 0; i < shown;) {
    // Runs of plain text go in whole.
    size_t plain = i;
    while (plain < shown && kPlain[static_cast<uint8_t>(bytes[plain])]) ++plain;
    out.append(bytes.data() + i, plain - i);
    if (plain < shown) AppendVisible(out, static_cast<uint8_t>(bytes[plain]), true);
    // Steps past the byte just escaped. With a, 01h, " and a limit of 3, i goes 0, 2, 3; a run
    // reaching the end leaves i at shown + 1, which also stops the loop.
    i = plain + 1;
  }
  out += '"';
  if (shown < bytes.size()) out += "... (" + std::to_string(bytes.size()) + " bytes)";
}

}  // namespace platform
