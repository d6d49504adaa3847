#include "testing/recording_screen.h"

#include <string>

#include "gtest/gtest.h"

namespace fakes {
namespace {

// What a failing test prints of a screen event: the report's visible form
// (no byte that would drive the terminal, a quote or a backslash inside
// escaped, code page 437 as its glyphs), and the whole text however long.
TEST(RecordingScreenTest, AnEventPrintsAsVisibleText) {
  const ScreenEvent ansi{ScreenEvent::kAnsi, "\x1B[2J\"a\\b\r\n\xB0\xFF"};
  EXPECT_EQ(testing::PrintToString(ansi), "Ansi(\"\\x1B[2J\\\"a\\\\b\\x0D\\x0A\u2591\\xFF\")");
  const ScreenEvent line{ScreenEvent::kLine, std::string(300, 'x')};
  EXPECT_EQ(testing::PrintToString(line), "Line(\"" + std::string(300, 'x') + "\")");
  EXPECT_EQ(testing::PrintToString(ScreenEvent{ScreenEvent::kClearAll, ""}), "ClearAll(\"\")");
}

}  // namespace
}  // namespace fakes
