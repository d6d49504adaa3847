// The node's local screen: a banner area at the top and a text window below
// it, written by the verifier directly and through the driver's two screen
// functions.
#ifndef PLATFORM_LOCAL_SCREEN_H_
#define PLATFORM_LOCAL_SCREEN_H_

#include <cstdint>
#include <string_view>

namespace platform {

class LocalScreen {
 public:
  virtual ~LocalScreen() = default;
  // Clears the whole screen and puts the cursor at its top.
  virtual void ClearAll() = 0;
  // Sets the text window to screen lines `top` to `bottom` (1-based).
  virtual void SetWindow(int top, int bottom) = 0;
  // Clears the text window only.
  virtual void ClearWindow() = 0;
  // Direct output: one line into the text window, followed by a line break.
  virtual void WriteLine(std::string_view text) = 0;
  // FOSSIL 13h: one byte through the ANSI-capable console output.
  virtual void PutAnsi(uint8_t byte) = 0;
  // FOSSIL 15h: one byte through the BIOS video routines.
  virtual void PutBios(uint8_t byte) = 0;
};

}  // namespace platform

#endif  // PLATFORM_LOCAL_SCREEN_H_
