#include "platform/clock.h"

#include "platform/stop_request.h"

namespace platform {

uint32_t TickAtMicros(int64_t micros_of_day) {
  return static_cast<uint32_t>(micros_of_day * kTicksPerDay / kMicrosPerDay);
}

int64_t MicrosAtTickStart(uint32_t tick) {
  // The first m with m × kTicksPerDay >= tick × kMicrosPerDay.
  const int64_t scaled = static_cast<int64_t>(tick) * kMicrosPerDay;
  return (scaled + kTicksPerDay - 1) / kTicksPerDay;
}

void WaitSeconds(Clock& clock, uint16_t seconds) {
  if (seconds == 0) return;
  const uint32_t needed = static_cast<uint32_t>(seconds) * kTicksPerWaitSecond;
  uint32_t last = clock.Ticks() % kTicksPerDay;
  uint32_t passed = 0;
  while (passed < needed) {
    if (StopRequested() != 0) return;  // the run is to end: no more waiting
    clock.Idle();
    const uint32_t now = clock.Ticks() % kTicksPerDay;
    // Forward distance on the day's circle: a reading below the last one has
    // passed midnight.
    passed += (now + kTicksPerDay - last) % kTicksPerDay;
    last = now;
  }
}

float SecondsBetween(float start, float now) {
  float elapsed = now - start;
  if (elapsed < 0) elapsed += 86400.0f;
  return elapsed;
}

}  // namespace platform
