// The local screen's ANSI and code-page rendering on arbitrary bytes: the
// input is a sequence of screen operations with their bytes, played on a
// terminal screen and on a plain one. What reaches the sysop's terminal must
// hold only text and the sequences a DOS ANSI console knows.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/terminal_screen.h"
#include "tests/fuzz/fuzz_input.h"
#include "tests/fuzz/screen_capture.h"
#include "tests/fuzz/terminal_check.h"

namespace {

void Play(const uint8_t* data, size_t size, platform::TerminalScreen::Mode mode) {
  fuzz::FuzzInput input(data, size);
  fuzz::ScreenCapture capture(mode);
  platform::TerminalScreen& screen = capture.screen();
  while (!input.empty()) {
    switch (input.Byte() % 8) {
      case 0:
      case 1:
      case 2:
        for (char c : input.Bytes(255)) screen.PutAnsi(static_cast<uint8_t>(c));
        break;
      case 3:
        for (char c : input.Bytes(255)) screen.PutBios(static_cast<uint8_t>(c));
        break;
      case 4:
        screen.WriteLine(input.Bytes(255));
        break;
      case 5:
        screen.ClearWindow();
        break;
      case 6: {
        const int top = input.Range(1, 25);
        screen.SetWindow(top, input.Range(top, 25));
        break;
      }
      case 7:
        screen.ClearAll();
        break;
    }
  }
  const std::string out = capture.Finish();
  const std::string problem =
      fuzz::TerminalOutputProblem(out, mode == platform::TerminalScreen::Mode::kTerminal);
  if (!problem.empty()) {
    std::fprintf(stderr, "unsafe screen output: %s\n", problem.c_str());
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Play(data, size, platform::TerminalScreen::Mode::kTerminal);
  Play(data, size, platform::TerminalScreen::Mode::kPlain);
  return 0;
}
