// The places in the flag setter that its I/O error report names, as
// "segment:offset". Each place has its own fixed pair, so a report reads
// the same from build to build; the segment is the procedure, the offset
// the step within it. bitlatch(1) (docs/bitlatch.1, under EXIT STATUS) lists
// them for sysops: keep it in step.
#ifndef FLAGSETTER_CODE_PLACES_H_
#define FLAGSETTER_CODE_PLACES_H_

#include <cstdint>

namespace flagsetter {

struct CodePlace {
  uint16_t segment;
  uint16_t offset;
};

namespace place {

// Start-up: the banner and the usage text.
inline constexpr CodePlace kBannerLine{0x0001, 0x0010};
inline constexpr CodePlace kUsageLine{0x0001, 0x0020};

// ChangeExitInfo.
inline constexpr CodePlace kExitInfoMissingLine{0x0002, 0x0010};
inline constexpr CodePlace kExitInfoLock{0x0002, 0x0015};
inline constexpr CodePlace kExitInfoRead{0x0002, 0x0020};
inline constexpr CodePlace kExitInfoRewrite{0x0002, 0x0030};

// LoadCallerName.
inline constexpr CodePlace kSysInfoMissingLine{0x0003, 0x0010};
inline constexpr CodePlace kSysInfoRead{0x0003, 0x0020};

// ChangeUserByNumber.
inline constexpr CodePlace kByNumberProgressLine{0x0004, 0x0010};
inline constexpr CodePlace kByNumberLock{0x0004, 0x0015};
inline constexpr CodePlace kByNumberOpen{0x0004, 0x0020};
inline constexpr CodePlace kByNumberSeekToRead{0x0004, 0x0030};
inline constexpr CodePlace kByNumberRead{0x0004, 0x0040};
inline constexpr CodePlace kByNumberSeekToWrite{0x0004, 0x0050};
inline constexpr CodePlace kByNumberWrite{0x0004, 0x0060};
inline constexpr CodePlace kByNumberClose{0x0004, 0x0070};

// ChangeUserByName.
inline constexpr CodePlace kByNameProgressLine{0x0005, 0x0010};
inline constexpr CodePlace kByNameLock{0x0005, 0x0015};
inline constexpr CodePlace kByNameOpen{0x0005, 0x0020};
inline constexpr CodePlace kByNameEndTest{0x0005, 0x0030};
inline constexpr CodePlace kByNameRead{0x0005, 0x0040};
inline constexpr CodePlace kByNameSeek{0x0005, 0x0050};
inline constexpr CodePlace kByNameWrite{0x0005, 0x0060};
inline constexpr CodePlace kByNameClose{0x0005, 0x0070};
inline constexpr CodePlace kByNameNotFoundLine{0x0005, 0x0080};

// ChangeAllUsers.
inline constexpr CodePlace kAllProgressLine{0x0006, 0x0010};
inline constexpr CodePlace kAllLock{0x0006, 0x0015};
inline constexpr CodePlace kAllOpen{0x0006, 0x0020};
inline constexpr CodePlace kAllEndTest{0x0006, 0x0030};
inline constexpr CodePlace kAllRead{0x0006, 0x0040};
inline constexpr CodePlace kAllSeek{0x0006, 0x0050};
inline constexpr CodePlace kAllWrite{0x0006, 0x0060};
inline constexpr CodePlace kAllClose{0x0006, 0x0070};

// FinishRun.
inline constexpr CodePlace kThanksLine{0x0007, 0x0010};

}  // namespace place
}  // namespace flagsetter

#endif  // FLAGSETTER_CODE_PLACES_H_
