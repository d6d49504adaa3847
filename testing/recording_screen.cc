/*
 * Keeps two records of the same calls: a list of events in call order, and running copies of the
 * text. WriteLine(), PutAnsi() and PutBios() feed both, through Add() and Text(). A clear adds an
 * event and empties only the text since the last clear, so the full text keeps growing.
 */
#include "testing/recording_screen.h"

#include <string>

#include "platform/visible_text.h"

namespace fakes {

std::ostream& operator<<(std::ostream& out, const ScreenEvent& event) {
  // Indexed by event.kind, so the names must stay in the order of ScreenEvent::Kind.
  static const char* const kNames[] = {"ClearAll", "SetWindow", "ClearWindow",
                                       "Line",     "Ansi",      "Bios"};
  // The whole text, as a report shows it: a failing test's message carries
  // no control byte to the terminal.
  return out << kNames[event.kind] << "(" << platform::QuotedText(event.text, event.text.size())
             << ")";
}

void RecordingScreen::Add(ScreenEvent::Kind kind, std::string_view text, bool merge) {
  // Two kAnsi bytes "a" and "b" in a row give one event "ab"; a call of another kind between them
  // starts a new event.
  if (merge && !events_.empty() && events_.back().kind == kind) {
    events_.back().text.append(text);
    return;
  }
  events_.push_back({kind, std::string(text)});
}

void RecordingScreen::Text(std::string_view text) {
  since_clear_.append(text);
  all_text_.append(text);
}

void RecordingScreen::ClearAll() {
  Add(ScreenEvent::kClearAll, "", false);
  since_clear_.clear();
  // A full clear also forgets the window bounds; ClearWindow() leaves them as they are.
  window_top_ = window_bottom_ = 0;
}

void RecordingScreen::SetWindow(int top, int bottom) {
  Add(ScreenEvent::kSetWindow, std::to_string(top) + "-" + std::to_string(bottom), false);
  window_top_ = top;
  window_bottom_ = bottom;
}

void RecordingScreen::ClearWindow() {
  Add(ScreenEvent::kClearWindow, "", false);
  since_clear_.clear();
}

void RecordingScreen::WriteLine(std::string_view text) {
  Add(ScreenEvent::kLine, text, false);
  lines_.emplace_back(text);
  Text(text);
  Text("\r\n");
}

void RecordingScreen::PutAnsi(uint8_t byte) {
  const char c = static_cast<char>(byte);
  Add(ScreenEvent::kAnsi, std::string_view(&c, 1), true);
  ansi_.push_back(c);
  Text(std::string_view(&c, 1));
}

void RecordingScreen::PutBios(uint8_t byte) {
  const char c = static_cast<char>(byte);
  Add(ScreenEvent::kBios, std::string_view(&c, 1), true);
  bios_.push_back(c);
  Text(std::string_view(&c, 1));
}

}  // namespace fakes
