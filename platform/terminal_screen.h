// The local screen on the sysop's console.
//
// On a terminal: the text window is the terminal's scroll region, so the
// banner above it stays when the window scrolls or is cleared; bytes are code
// page 437 and appear as their UTF-8 glyphs.
//   BIOS path (15h): CR, LF, BEL and backspace act as controls; every other
//   byte, ESC and the rest of the control range included, shows its glyph.
//   ANSI path (13h): the sequences a DOS ANSI console knows are carried out:
//   colours and attributes (ESC [ ... m), cursor position (H, f), cursor
//   moves (A, B, C, D), erase in display and line (J, K), save and restore
//   the cursor (s, u). Every other escape or control sequence is dropped
//   whole: key reassignment, mode changes, device reports, operating-system
//   commands (ESC ]), device control strings and the like never reach the
//   terminal. So no caller's bytes can retitle, reprogram or type into the
//   sysop's terminal.
// Not on a terminal (output redirected to a file or a pipe): plain text lines
// ended by LF, with no cursor, window or colour sequences; CR, BEL and
// backspace are left out, escape sequences dropped.
#ifndef PLATFORM_TERMINAL_SCREEN_H_
#define PLATFORM_TERMINAL_SCREEN_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/local_screen.h"

namespace platform {

class TerminalScreen : public LocalScreen {
 public:
  enum class Mode { kTerminal, kPlain };
  // Writes to `fd`, which must stay open while the screen is used.
  TerminalScreen(int fd, Mode mode);
  ~TerminalScreen() override;
  // A screen on standard output, in terminal mode when it is a terminal.
  static TerminalScreen ForStandardOutput();

  void ClearAll() override;
  void SetWindow(int top, int bottom) override;
  void ClearWindow() override;
  void WriteLine(std::string_view text) override;
  void PutAnsi(uint8_t byte) override;
  void PutBios(uint8_t byte) override;

  // Writes out what has been buffered; each operation above does so at its
  // end.
  void Flush();

 private:
  enum class AnsiState { kText, kEscape, kEscapeIntermediate, kCsi, kString, kStringEscape };

  void Emit(std::string_view bytes);
  void EmitGlyph(uint8_t byte);
  void EmitControl(uint8_t byte);
  void FinishCsi(uint8_t final_byte);

  int fd_;
  Mode mode_;
  int window_top_ = 0, window_bottom_ = 0;
  std::string out_;
  AnsiState ansi_state_ = AnsiState::kText;
  std::string csi_;         // parameter and intermediate bytes of a control sequence
  bool csi_quote_ = false;  // inside a quoted string of a key reassignment
  size_t string_length_ = 0;
};

}  // namespace platform

#endif  // PLATFORM_TERMINAL_SCREEN_H_
