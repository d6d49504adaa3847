// Fuzz support: a TerminalScreen writing into memory (a memfd), so what it
// sent to the "terminal" can be read back and checked.
#ifndef TESTS_FUZZ_SCREEN_CAPTURE_H_
#define TESTS_FUZZ_SCREEN_CAPTURE_H_

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "platform/terminal_screen.h"
#include "platform/unique_fd.h"

namespace fuzz {

class ScreenCapture {
 public:
  explicit ScreenCapture(platform::TerminalScreen::Mode mode)
      : fd_(memfd_create("screen", MFD_CLOEXEC)) {
    if (!fd_.is_open()) std::abort();
    screen_ = std::make_unique<platform::TerminalScreen>(fd_.get(), mode);
  }
  platform::TerminalScreen& screen() { return *screen_; }
  // Ends the screen (it writes its closing sequences) and returns all output.
  std::string Finish() {
    screen_.reset();
    std::string out;
    char buffer[65536];
    off_t offset = 0;
    for (;;) {
      const ssize_t n = pread(fd_.get(), buffer, sizeof buffer, offset);
      if (n <= 0) break;
      out.append(buffer, static_cast<size_t>(n));
      offset += n;
    }
    return out;
  }

 private:
  // Declared first: the screen, which writes into it as it ends, goes first.
  platform::UniqueFd fd_;
  std::unique_ptr<platform::TerminalScreen> screen_;
};

}  // namespace fuzz

#endif  // TESTS_FUZZ_SCREEN_CAPTURE_H_
