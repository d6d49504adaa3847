/*
 * Checks the exact bytes a TerminalScreen puts out, by pointing it at a file in a scratch
 * directory and reading that file back. ScreenOutput owns the file, its descriptor and the screen;
 * a test feeds bytes through Ansi or Bios, or calls the screen directly, and Take returns what was
 * added since the last Take. The tables run each case on a new screen, so an escape sequence left
 * open by one case cannot change how the next is read.
 */
#include "platform/terminal_screen.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "gtest/gtest.h"
#include "testing/scratch_dir.h"

namespace platform {
namespace {

// A screen writing into a file, and what it wrote.
class ScreenOutput {
 public:
  explicit ScreenOutput(TerminalScreen::Mode mode) {
    fd_ = ::open(dir_.File("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd_ < 0) std::abort();
    screen_ = std::make_unique<TerminalScreen>(fd_, mode);
  }
  ~ScreenOutput() {
    // The screen goes first, because its destructor still writes to fd_: the reset of the scroll
    // region when a window is set, and whatever is buffered. With the descriptor closed before it,
    // that output would be lost.
    screen_.reset();
    ::close(fd_);
  }
  TerminalScreen& screen() { return *screen_; }
  void Ansi(const std::string& bytes) {
    for (char c : bytes) screen_->PutAnsi(static_cast<uint8_t>(c));
  }
  void Bios(const std::string& bytes) {
    for (char c : bytes) screen_->PutBios(static_cast<uint8_t>(c));
  }
  // Everything written so far, and forgets it.
  std::string Take() {
    screen_->Flush();
    std::string all = dir_.Read("out");
    // The file only grows, so seen_, its length at the last Take, is where the new bytes begin.
    std::string fresh = all.substr(seen_);
    seen_ = all.size();
    return fresh;
  }

 private:
  fakes::ScratchDir dir_;
  int fd_;
  std::unique_ptr<TerminalScreen> screen_;
  size_t seen_ = 0;
};

TEST(TerminalScreenTest, WindowIsAScrollRegionAndItsClearKeepsTheBanner) {
  ScreenOutput out(TerminalScreen::Mode::kTerminal);
  out.screen().ClearAll();
  EXPECT_EQ(out.Take(), "\x1b[0m\x1b[r\x1b[2J\x1b[H");
  out.screen().SetWindow(7, 23);
  EXPECT_EQ(out.Take(), "\x1b[7;23r\x1b[7;1H");
  out.screen().ClearWindow();
  std::string clear;
  // Rows 7 to 23 are erased one by one, since erasing the whole display (2J) would take the banner
  // in rows 1 to 6 with it.
  for (int row = 7; row <= 23; ++row) clear += "\x1b[" + std::to_string(row) + ";1H\x1b[2K";
  clear += "\x1b[7;1H";
  EXPECT_EQ(out.Take(), clear);
  out.screen().WriteLine("Could not open r\x82v.cfg");
  EXPECT_EQ(out.Take(), "Could not open r\xC3\xA9v.cfg\r\n");
}

TEST(TerminalScreenTest, BiosPathShowsControlBytesAsGlyphs) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"Hi\r\n", "Hi\r\n"},
      {"\a\b", "\a\b"},
      {"\x1b]0;owned\a", "\xE2\x86\x90]0;owned\a"},  // ESC is a left arrow
      {"\x01\x1b[2J\x9b", "\xE2\x98\xBA\xE2\x86\x90[2J\xC2\xA2"},
      {"\t\x0c\x7f", "\xE2\x97\x8B\xE2\x99\x80\xE2\x8C\x82"},
      {"\xc9\xcd\xbb", "\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97"},
  };
  for (const Case& c : cases) {
    ScreenOutput out(TerminalScreen::Mode::kTerminal);
    out.Bios(c.in);
    EXPECT_EQ(out.Take(), c.out) << c.in;
  }
}

TEST(TerminalScreenTest, AnsiPathKeepsDosSequencesAndDropsTheRest) {
  // In 1;38;5;196 each number is judged alone: 38 and 196 are unknown and go, while 5 stays as an
  // attribute of its own, giving 1;5. The overlong case has 100 digits, past the 32 bytes a
  // sequence may hold, so it is dropped through its final m and only the A after it shows.
  struct Case {
    const char* what;
    std::string in, out;
  } cases[] = {
      {"colours", "\x1b[1;31mRed\x1b[0m", "\x1b[1;31mRed\x1b[0m"},
      {"reset", "\x1b[m", "\x1b[0m"},
      {"unknown attributes left out", "\x1b[1;38;5;196m", "\x1b[1;5m"},
      {"cursor position", "\x1b[10;20H\x1b[f\x1b[3;4f", "\x1b[10;20H\x1b[1;1H\x1b[3;4H"},
      {"cursor moves", "\x1b[A\x1b[2B\x1b[3C\x1b[4D", "\x1b[1A\x1b[2B\x1b[3C\x1b[4D"},
      {"huge counts held", "\x1b[99999999C", "\x1b[999C"},
      {"erase", "\x1b[2J\x1b[K\x1b[1K", "\x1b[2J\x1b[H\x1b[0K\x1b[1K"},
      {"save and restore", "\x1b[s\x1b[u",
       "\x1b"
       "7\x1b"
       "8"},
      {"key reassignment", "\x1b[0;68;\"dir\";13pA", "A"},
      {"window title", "\x1b]0;pwned\aA", "A"},
      {"title ended by ST", "\x1b]2;x\x1b\\A", "A"},
      {"device control string", "\x1bPq#0;2;0;0;0\x1b\\B", "B"},
      {"unended string stops at the line end", "\x1b]0;xx\r\nA", "\r\nA"},
      {"device status report", "\x1b[6nA", "A"},
      {"private modes", "\x1b[?25l\x1b[?1049h\x1b[=7hA", "A"},
      {"scroll region from a caller", "\x1b[1;2rA", "A"},
      {"bracketed paste and the like", "\x1b[200~A", "A"},
      {"two-byte escapes",
       "\x1b"
       "c\x1b"
       "7\x1b(0A",
       "A"},
      {"eight-bit CSI is a glyph",
       "\x9b"
       "2J",
       "\xC2\xA2"
       "2J"},
      {"control bytes as glyphs", "\x01\x1a", "\xE2\x98\xBA\xE2\x86\x92"},
      {"line controls", "a\r\n\a\b\t", "a\r\n\a\b\t"},
      {"broken sequence", "\x1b[12\rA", "\rA"},
      {"overlong sequence", "\x1b[" + std::string(100, '1') + "mA", "A"},
  };
  for (const Case& c : cases) {
    ScreenOutput out(TerminalScreen::Mode::kTerminal);
    out.Ansi(c.in);
    EXPECT_EQ(out.Take(), c.out) << c.what;
  }
}

TEST(TerminalScreenTest, PlainModeWritesTextLinesOnly) {
  ScreenOutput out(TerminalScreen::Mode::kPlain);
  out.screen().ClearAll();
  out.screen().SetWindow(7, 23);
  out.screen().ClearWindow();
  out.Bios("\r\nRinghold\r\n\a");
  out.screen().WriteLine("Thanks");
  out.Ansi("\x1b[1;31mRed\x1b[0m\b\r\n\x1b]0;t\a");
  out.Bios("\x1b");
  // CR, BEL and backspace leave no trace and LF alone ends a line, while the colours and the title
  // string vanish whole. The last ESC came by the BIOS path, which has no sequences, so it shows
  // as a left arrow even here.
  EXPECT_EQ(out.Take(), "\nRinghold\nThanks\nRed\n\xE2\x86\x90");
}

}  // namespace
}  // namespace platform
