#include "platform/cp437.h"

namespace platform {

namespace {

// Glyphs of 00h to 1Fh, 7Fh and 80h to FFh; 20h to 7Eh are themselves.
constexpr std::string_view kLow[32] = {
    " ", "☺", "☻", "♥", "♦", "♣", "♠", "•", "◘", "○", "◙", "♂", "♀", "♪", "♫", "☼",
    "►", "◄", "↕", "‼", "¶", "§", "▬", "↨", "↑", "↓", "→", "←", "∟", "↔", "▲", "▼",
};
// Indexed by the byte less 80h: E1h is entry 97, "ß".
constexpr std::string_view kHigh[128] = {
    "Ç", "ü", "é", "â", "ä", "à", "å", "ç", "ê", "ë", "è", "ï", "î", "ì", "Ä", "Å",
    "É", "æ", "Æ", "ô", "ö", "ò", "û", "ù", "ÿ", "Ö", "Ü", "¢", "£", "¥", "₧", "ƒ",
    "á", "í", "ó", "ú", "ñ", "Ñ", "ª", "º", "¿", "⌐", "¬", "½", "¼", "¡", "«", "»",
    "░", "▒", "▓", "│", "┤", "╡", "╢", "╖", "╕", "╣", "║", "╗", "╝", "╜", "╛", "┐",
    "└", "┴", "┬", "├", "─", "┼", "╞", "╟", "╚", "╔", "╩", "╦", "╠", "═", "╬", "╧",
    "╨", "╤", "╥", "╙", "╘", "╒", "╓", "╫", "╪", "┘", "┌", "█", "▄", "▌", "▐", "▀",
    "α", "ß", "Γ", "π", "Σ", "σ", "µ", "τ", "Φ", "Θ", "Ω", "δ", "∞", "φ", "ε", "∩",
    "≡", "±", "≥", "≤", "⌠", "⌡", "÷", "≈", "°", "∙", "·", "√", "ⁿ", "²", "■", "\u00A0",
};
// 20h to 7Eh, each showing as itself.
constexpr char kPrintable[] =
    " !\"#$%&'()*+,-./"
    "0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~";

}  // namespace

std::string_view Cp437Glyph(uint8_t byte) {
  if (byte < 0x20) return kLow[byte];
  if (byte == 0x7F) return "⌂";
  // One character inside a longer literal, so the view has no terminator of its own; 41h gives
  // index 33, "A".
  if (byte < 0x80) return std::string_view(&kPrintable[byte - 0x20], 1);
  return kHigh[byte - 0x80];
}

std::string Cp437ToUtf8(std::string_view text) {
  std::string out;
  // A lower bound: glyphs outside ASCII take two or three bytes.
  out.reserve(text.size());
  // Line ends are not kept: CR LF comes out as "♪◙".
  for (char c : text) out += Cp437Glyph(static_cast<uint8_t>(c));
  return out;
}

bool Utf8ToCp437(std::string_view text, std::string* bytes) {
  bytes->clear();
  for (size_t i = 0; i < text.size();) {
    const uint8_t lead = static_cast<uint8_t>(text[i]);
    if (lead < 0x80) {
      bytes->push_back(static_cast<char>(lead));
      ++i;
      continue;
    }
    // Every glyph of the code page takes two or three bytes in UTF-8; a
    // character of four, a stray or missing continuation byte, is none.
    const size_t length = (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : 0;
    if (length == 0 || i + length > text.size()) return false;
    const std::string_view character = text.substr(i, length);
    int found = -1;
    for (int byte = 0x01; byte <= 0xFF && found < 0; ++byte)
      if (Cp437Glyph(static_cast<uint8_t>(byte)) == character) found = byte;
    if (found < 0) return false;
    bytes->push_back(static_cast<char>(found));
    i += length;
  }
  return true;
}

}  // namespace platform
