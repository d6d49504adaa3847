/*
 * Copies a fixed-size record from the start of a file and takes from it a name stored as a length
 * byte followed by its characters.
 */
#include "bbsfiles/sys_info.h"

#include <algorithm>

#include "platform/dos_file.h"

namespace bbsfiles {

std::string SysInfoRecord::callerName() const {
  // Room left after the length byte: a length of 200 gives 163 characters.
  constexpr size_t kRoom = kSize - kCallerNameOffset - 1;  // 163
  size_t length = std::min<size_t>(bytes_[kCallerNameOffset], kRoom);
  return std::string(reinterpret_cast<const char*>(&bytes_[kCallerNameOffset + 1]), length);
}

platform::IoStatus SysInfoFile::Read(const std::string& name, SysInfoRecord* record) {
  platform::DosFile file;
  // The flag setter opens every host file for reading and writing.
  platform::IoStatus status = file.Open(name, platform::DosFile::Mode::kReadWrite);
  if (!status.ok()) return status;
  // A local copy, so a failed read or close leaves the caller's record unchanged.
  SysInfoRecord read;
  status = file.ReadAt(0, read.bytes().data(), SysInfoRecord::kSize);
  platform::IoStatus closed = file.Close();
  if (!status.ok()) return status;
  if (!closed.ok()) return closed;
  *record = read;
  return platform::IoStatus::Ok();
}

}  // namespace bbsfiles
