// Test double of the local screen: remembers every call in order, and what
// the text window holds since it was last cleared.
#ifndef TESTING_RECORDING_SCREEN_H_
#define TESTING_RECORDING_SCREEN_H_

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/local_screen.h"

namespace fakes {

struct ScreenEvent {
  enum Kind { kClearAll, kSetWindow, kClearWindow, kLine, kAnsi, kBios };
  Kind kind;
  // kLine: the line without its line break; kAnsi, kBios: the bytes of a run
  // of consecutive writes of that kind; kSetWindow: "7-23".
  std::string text;
  bool operator==(const ScreenEvent&) const = default;
};
std::ostream& operator<<(std::ostream& out, const ScreenEvent& event);

class RecordingScreen : public platform::LocalScreen {
 public:
  void ClearAll() override;
  void SetWindow(int top, int bottom) override;
  void ClearWindow() override;
  void WriteLine(std::string_view text) override;
  void PutAnsi(uint8_t byte) override;
  void PutBios(uint8_t byte) override;

  // Every call in order; consecutive bytes of one screen function are merged
  // into one event.
  const std::vector<ScreenEvent>& events() const { return events_; }
  // Everything written since the last clear (of the window or the whole
  // screen), as bytes: a direct line comes with CR LF after it, driver
  // writes come as they were written.
  const std::string& since_clear() const { return since_clear_; }
  // Everything written since the start, as since_clear() shows it.
  const std::string& all_text() const { return all_text_; }
  // The bytes written through each screen function since the start.
  const std::string& ansi() const { return ansi_; }
  const std::string& bios() const { return bios_; }
  // The direct lines since the start.
  const std::vector<std::string>& lines() const { return lines_; }
  int window_top() const { return window_top_; }
  int window_bottom() const { return window_bottom_; }

 private:
  void Add(ScreenEvent::Kind kind, std::string_view text, bool merge);
  void Text(std::string_view text);

  std::vector<ScreenEvent> events_;
  std::string since_clear_, all_text_, ansi_, bios_;
  std::vector<std::string> lines_;
  int window_top_ = 0, window_bottom_ = 0;
};

}  // namespace fakes

#endif  // TESTING_RECORDING_SCREEN_H_
