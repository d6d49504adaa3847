// Time as the verifier sees it: the BIOS timer tick count, the time of day
// and the calendar date. A seam, so tests run on a virtual clock.
#ifndef PLATFORM_CLOCK_H_
#define PLATFORM_CLOCK_H_

#include <cstdint>

namespace platform {

// Ticks from midnight to midnight; the count wraps to 0 there.
constexpr uint32_t kTicksPerDay = 1573040;
// WaitSeconds counts this many ticks for every second asked for.
constexpr uint32_t kTicksPerWaitSecond = 18;
constexpr int64_t kMicrosPerDay = 86400LL * 1000000LL;

// The tick schedule. The tick count at a time of day given in microseconds
// since midnight (0 .. kMicrosPerDay - 1): micros × 1,573,040 / 86,400,000,000
// rounded down. And the first microsecond of the day at which the count
// reads `tick` (0 .. kTicksPerDay - 1).
uint32_t TickAtMicros(int64_t micros_of_day);
int64_t MicrosAtTickStart(uint32_t tick);

struct LocalDateTime {
  int year = 0;   // four digits
  int month = 0;  // 1..12
  int day = 0;
  int hour = 0;  // 0..23
  int minute = 0;
  int second = 0;
  int hundredths = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  // The BIOS tick count since midnight, 0 .. kTicksPerDay - 1, about 18.2 a second.
  virtual uint32_t Ticks() = 0;
  // Seconds since midnight, in hundredths, as a single-precision real.
  virtual float TimeOfDay() = 0;
  virtual LocalDateTime Now() = 0;
  // Called on every round of a wait loop that has nothing else to do, so a
  // real clock can give the processor away instead of spinning.
  virtual void Idle() = 0;
};

// Waits `seconds` × 18 ticks on the clock's tick count; 0 returns at once.
// The ticks are counted as they pass, across midnight's return to 0 too, so
// the wait ends once that many ticks have gone by even when the count skips
// a value between two readings. Calls clock.Idle() on every round. A stop
// request (stop_request.h) ends the wait at once.
void WaitSeconds(Clock& clock, uint16_t seconds);

// Seconds from one time-of-day reading to a later one. A later reading that
// is smaller than the first has passed midnight: a day is added, so a time
// limit that spans midnight still ends after its time.
float SecondsBetween(float start, float now);

}  // namespace platform

#endif  // PLATFORM_CLOCK_H_
