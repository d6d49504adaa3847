// sysinfo.bbs: the host's system record, of which only the last caller's
// name is read.
#ifndef BBSFILES_SYS_INFO_H_
#define BBSFILES_SYS_INFO_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/io_status.h"

namespace bbsfiles {

class SysInfoRecord {
 public:
  static constexpr size_t kSize = 168;
  static constexpr size_t kCallerNameOffset = 4;

  // The last caller's name by its length byte alone, cut at the record's end.
  std::string callerName() const;

  std::array<uint8_t, kSize>& bytes() { return bytes_; }
  const std::array<uint8_t, kSize>& bytes() const { return bytes_; }

 private:
  std::array<uint8_t, kSize> bytes_{};
};

struct SysInfoFile {
  // Reads the first record of an existing file; shorter is kShortRead.
  static platform::IoStatus Read(const std::string& name, SysInfoRecord* record);
};

}  // namespace bbsfiles

#endif  // BBSFILES_SYS_INFO_H_
