#include "platform/terminal_screen.h"

#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/cp437.h"

namespace platform {

namespace {

constexpr uint8_t kEsc = 0x1B;
constexpr size_t kMaxCsi = 32;      // a longer control sequence is dropped
constexpr size_t kMaxString = 256;  // a longer command string ends there
constexpr int kMaxParameter = 999;

bool IsLineControl(uint8_t byte) {
  return byte == '\r' || byte == '\n' || byte == 0x07 || byte == 0x08;
}

std::string Csi(const std::string& parameters, char final_byte) {
  return "\x1b[" + parameters + final_byte;
}

// SGR parameters a DOS ANSI console knows.
bool KnownAttribute(int value) {
  return value == 0 || value == 1 || value == 4 || value == 5 || value == 7 || value == 8 ||
         (value >= 30 && value <= 37) || (value >= 40 && value <= 47);
}

}  // namespace

TerminalScreen::TerminalScreen(int fd, Mode mode) : fd_(fd), mode_(mode) {}

TerminalScreen::~TerminalScreen() {
  if (mode_ == Mode::kTerminal && window_top_ > 0) {
    // Give the sysop's terminal its whole screen back, cursor below the window.
    Emit("\x1b[0m\x1b[r\x1b[" + std::to_string(window_bottom_) + ";1H\r\n");
  }
  Flush();
}

TerminalScreen TerminalScreen::ForStandardOutput() {
  return TerminalScreen(STDOUT_FILENO, isatty(STDOUT_FILENO) ? Mode::kTerminal : Mode::kPlain);
}

void TerminalScreen::Emit(std::string_view bytes) {
  out_.append(bytes);
}

void TerminalScreen::Flush() {
  size_t done = 0;
  while (done < out_.size()) {
    ssize_t n = ::write(fd_, out_.data() + done, out_.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // a screen that cannot be written loses its text, not the run
    done += static_cast<size_t>(n);
  }
  out_.clear();
}

void TerminalScreen::EmitGlyph(uint8_t byte) {
  Emit(Cp437Glyph(byte));
}

void TerminalScreen::EmitControl(uint8_t byte) {
  if (mode_ == Mode::kPlain) {
    if (byte == '\n') Emit("\n");
    return;
  }
  const char c = static_cast<char>(byte);
  Emit(std::string_view(&c, 1));
}

void TerminalScreen::ClearAll() {
  window_top_ = window_bottom_ = 0;
  if (mode_ == Mode::kTerminal) Emit("\x1b[0m\x1b[r\x1b[2J\x1b[H");
  Flush();
}

void TerminalScreen::SetWindow(int top, int bottom) {
  window_top_ = top;
  window_bottom_ = bottom;
  if (mode_ == Mode::kTerminal) {
    Emit("\x1b[" + std::to_string(top) + ";" + std::to_string(bottom) + "r");
    Emit("\x1b[" + std::to_string(top) + ";1H");
  }
  Flush();
}

void TerminalScreen::ClearWindow() {
  if (mode_ == Mode::kTerminal) {
    if (window_top_ > 0) {
      for (int row = window_top_; row <= window_bottom_; ++row)
        Emit("\x1b[" + std::to_string(row) + ";1H\x1b[2K");
      Emit("\x1b[" + std::to_string(window_top_) + ";1H");
    } else {
      Emit("\x1b[2J\x1b[H");
    }
  }
  Flush();
}

void TerminalScreen::WriteLine(std::string_view text) {
  for (char c : text) EmitGlyph(static_cast<uint8_t>(c));
  Emit(mode_ == Mode::kTerminal ? "\r\n" : "\n");
  Flush();
}

void TerminalScreen::PutBios(uint8_t byte) {
  if (IsLineControl(byte)) {
    EmitControl(byte);
  } else {
    EmitGlyph(byte);
  }
  Flush();
}

void TerminalScreen::PutAnsi(uint8_t byte) {
  switch (ansi_state_) {
    case AnsiState::kText:
      if (byte == kEsc) {
        ansi_state_ = AnsiState::kEscape;
      } else if (IsLineControl(byte)) {
        EmitControl(byte);
      } else if (byte == '\t') {
        Emit("\t");
      } else {
        EmitGlyph(byte);
      }
      break;
    case AnsiState::kEscape:
      if (byte == '[') {
        csi_.clear();
        csi_quote_ = false;
        string_length_ = 0;
        ansi_state_ = AnsiState::kCsi;
      } else if (byte == ']' || byte == 'P' || byte == '_' || byte == '^' || byte == 'X') {
        // Operating-system command, device control, privacy or application
        // string: its text is swallowed up to its end.
        string_length_ = 0;
        ansi_state_ = AnsiState::kString;
      } else if (byte >= 0x20 && byte <= 0x2F) {
        ansi_state_ = AnsiState::kEscapeIntermediate;
      } else if (byte == kEsc) {
        // A second ESC starts afresh.
      } else if (byte < 0x20) {
        ansi_state_ = AnsiState::kText;
        PutAnsi(byte);
        return;
      } else {
        ansi_state_ = AnsiState::kText;  // a two-byte escape: dropped
      }
      break;
    case AnsiState::kEscapeIntermediate:
      if (byte >= 0x20 && byte <= 0x2F) break;
      ansi_state_ = AnsiState::kText;
      if (byte < 0x20) {
        PutAnsi(byte);
        return;
      }
      break;  // its final byte: the sequence is dropped
    case AnsiState::kCsi:
      if (byte == '"' || (csi_quote_ && byte != '\r' && byte != '\n')) {
        // A DOS key reassignment quotes the text it assigns; whatever is
        // quoted belongs to the sequence.
        if (byte == '"') csi_quote_ = !csi_quote_;
        if (csi_.size() <= kMaxCsi) csi_.push_back(static_cast<char>(byte));
        if (++string_length_ >= kMaxString) ansi_state_ = AnsiState::kText;
      } else if (byte >= 0x20 && byte <= 0x3F) {
        if (csi_.size() <= kMaxCsi) csi_.push_back(static_cast<char>(byte));
      } else if (byte >= 0x40 && byte <= 0x7E) {
        ansi_state_ = AnsiState::kText;
        FinishCsi(byte);
      } else {
        // A control or a high byte breaks the sequence off; it is dropped and
        // the byte taken as text.
        ansi_state_ = AnsiState::kText;
        PutAnsi(byte);
        return;
      }
      break;
    case AnsiState::kString:
      if (byte == 0x07) {
        ansi_state_ = AnsiState::kText;
      } else if (byte == kEsc) {
        ansi_state_ = AnsiState::kStringEscape;
      } else if (byte == '\r' || byte == '\n') {
        // An unended string stops at the line's end, so it cannot swallow
        // the verifier's next lines.
        ansi_state_ = AnsiState::kText;
        PutAnsi(byte);
        return;
      } else if (++string_length_ >= kMaxString) {
        ansi_state_ = AnsiState::kText;
      }
      break;
    case AnsiState::kStringEscape:
      ansi_state_ = AnsiState::kText;
      if (byte != '\\') {
        // Not the string terminator: the ESC starts a new sequence.
        ansi_state_ = AnsiState::kEscape;
        PutAnsi(byte);
        return;
      }
      break;
  }
  Flush();
}

void TerminalScreen::FinishCsi(uint8_t final_byte) {
  if (csi_.size() > kMaxCsi) return;
  // Private markers (?, <, =, >) and intermediates: not a DOS sequence.
  std::vector<int> values;
  std::vector<bool> given;
  int value = 0;
  bool digits = false;
  for (char c : csi_) {
    if (c >= '0' && c <= '9') {
      value = value * 10 + (c - '0');
      if (value > kMaxParameter) value = kMaxParameter;
      digits = true;
    } else if (c == ';') {
      values.push_back(value);
      given.push_back(digits);
      value = 0;
      digits = false;
    } else {
      return;
    }
  }
  values.push_back(value);
  given.push_back(digits);
  if (mode_ == Mode::kPlain) return;

  // The n-th parameter, `fallback` when it is missing or 0 where 0 means
  // the default.
  auto count = [&](size_t n, int fallback) {
    if (n >= values.size() || !given[n] || values[n] == 0) return fallback;
    return values[n];
  };
  const char f = static_cast<char>(final_byte);
  switch (f) {
    case 'm': {
      std::string kept;
      for (size_t i = 0; i < values.size(); ++i) {
        const int attribute = given[i] ? values[i] : 0;
        if (!KnownAttribute(attribute)) continue;
        if (!kept.empty()) kept += ';';
        kept += std::to_string(attribute);
      }
      if (!kept.empty()) Emit(Csi(kept, 'm'));
      break;
    }
    case 'H':
    case 'f':
      Emit(Csi(std::to_string(count(0, 1)) + ";" + std::to_string(count(1, 1)), 'H'));
      break;
    case 'A':
    case 'B':
    case 'C':
    case 'D':
      Emit(Csi(std::to_string(count(0, 1)), f));
      break;
    case 'J':
    case 'K': {
      const int how = given[0] ? values[0] : 0;
      if (how > 2 || values.size() > 1) break;
      Emit(Csi(std::to_string(how), f));
      if (f == 'J' && how == 2) Emit("\x1b[H");  // DOS homes the cursor with it
      break;
    }
    case 's':
      if (csi_.empty())
        Emit(
            "\x1b"
            "7");
      break;
    case 'u':
      if (csi_.empty())
        Emit(
            "\x1b"
            "8");
      break;
    default:
      break;  // key reassignment (p), modes (h, l), reports (n) and the rest
  }
}

}  // namespace platform
