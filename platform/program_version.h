// The version every program of the package names: the door's banner and
// its log header, and each program's --version.
#ifndef PLATFORM_PROGRAM_VERSION_H_
#define PLATFORM_PROGRAM_VERSION_H_

namespace platform {

inline constexpr char kProgramVersion[] = "Ringhold v0.50b";

}  // namespace platform

#endif  // PLATFORM_PROGRAM_VERSION_H_
