// Test support: whether what the local screen wrote to the sysop's terminal
// is safe, whatever bytes the caller sent. On a terminal the output may hold
// only text (UTF-8 glyphs, no C1 controls), CR, LF, BEL, backspace and tab,
// and the few sequences a DOS ANSI console has: colours of the known
// attributes, cursor position and moves, erase in display and line, the
// scroll region, save and restore of the cursor. Plain output holds text,
// LF and tab only.
#ifndef TESTS_FUZZ_TERMINAL_CHECK_H_
#define TESTS_FUZZ_TERMINAL_CHECK_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fuzz {

inline bool KnownSgr(int value) {
  return value == 0 || value == 1 || value == 4 || value == 5 || value == 7 || value == 8 ||
         (value >= 30 && value <= 37) || (value >= 40 && value <= 47);
}

// Empty when `out` is safe; otherwise what is wrong and where.
inline std::string TerminalOutputProblem(const std::string& out, bool terminal) {
  auto at = [](const char* what, size_t i) {
    return std::string(what) + " at byte " + std::to_string(i);
  };
  size_t i = 0;
  while (i < out.size()) {
    const uint8_t c = static_cast<uint8_t>(out[i]);
    if (c == 0x1B) {
      if (!terminal) return at("escape in plain output", i);
      if (i + 1 >= out.size()) return at("escape at the end", i);
      const char next = out[i + 1];
      if (next == '7' || next == '8') {
        i += 2;
        continue;
      }
      if (next != '[') return at("escape other than CSI, ESC 7, ESC 8", i);
      size_t j = i + 2;
      std::vector<int> values;
      int value = 0;
      bool digits = false;
      while (j < out.size() && ((out[j] >= '0' && out[j] <= '9') || out[j] == ';')) {
        if (out[j] == ';') {
          values.push_back(digits ? value : 0);
          value = 0;
          digits = false;
        } else {
          value = value * 10 + (out[j] - '0');
          if (value > 9999) return at("parameter too large", i);
          digits = true;
        }
        ++j;
      }
      values.push_back(digits ? value : 0);
      if (j >= out.size()) return at("unended control sequence", i);
      const char final_byte = out[j];
      switch (final_byte) {
        case 'm':
          for (int v : values)
            if (!KnownSgr(v)) return at("unknown attribute", i);
          break;
        case 'H':
        case 'A':
        case 'B':
        case 'C':
        case 'D':
        case 'r':
          for (int v : values)
            if (v > 999) return at("cursor parameter too large", i);
          break;
        case 'J':
        case 'K':
          if (values.size() != 1 || values[0] > 2) return at("bad erase", i);
          break;
        default:
          return at("control sequence not of a DOS console", i);
      }
      i = j + 1;
      continue;
    }
    if (c < 0x20 || c == 0x7F) {
      const bool allowed = terminal
                               ? (c == '\r' || c == '\n' || c == 0x07 || c == 0x08 || c == '\t')
                               : (c == '\n' || c == '\t');
      if (!allowed) return at("raw control byte", i);
      ++i;
      continue;
    }
    if (c < 0x80) {
      ++i;
      continue;
    }
    // UTF-8: a lead byte and its continuation bytes, shortest form, no C1
    // control, no surrogate.
    size_t length;
    uint32_t code;
    if (c >= 0xC2 && c <= 0xDF) {
      length = 2;
      code = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3;
      code = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4;
      code = c & 0x07;
    } else {
      return at("byte that is no UTF-8", i);
    }
    if (i + length > out.size()) return at("cut UTF-8 sequence", i);
    for (size_t k = 1; k < length; ++k) {
      const uint8_t cont = static_cast<uint8_t>(out[i + k]);
      if ((cont & 0xC0) != 0x80) return at("bad UTF-8 continuation", i);
      code = code << 6 | (cont & 0x3F);
    }
    if ((length == 3 && code < 0x800) || (length == 4 && (code < 0x10000 || code > 0x10FFFF)) ||
        (code >= 0xD800 && code <= 0xDFFF))
      return at("malformed UTF-8", i);
    if (code >= 0x80 && code <= 0x9F) return at("C1 control", i);
    i += length;
  }
  return "";
}

}  // namespace fuzz

#endif  // TESTS_FUZZ_TERMINAL_CHECK_H_
