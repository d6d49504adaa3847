// exitinfo.bbs: the exchange record the host writes for the caller on line.
#ifndef BBSFILES_EXIT_INFO_H_
#define BBSFILES_EXIT_INFO_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "bbsfiles/user_record.h"
#include "platform/byte_order.h"
#include "platform/io_status.h"

namespace bbsfiles {

class ExitInfoRecord {
 public:
  static constexpr size_t kSize = 453;
  static constexpr size_t kBaudRateOffset = 0;
  static constexpr size_t kUserOffset = 241;
  static constexpr size_t kUserRecordNumberOffset = 445;

  // The caller's connection speed in bits per second; 0 for a local logon.
  int16_t baudRate() const { return platform::GetI16(bytes_.data(), kBaudRateOffset); }
  void set_baudRate(int16_t value) {
    platform::PutU16(bytes_.data(), kBaudRateOffset, static_cast<uint16_t>(value));
  }
  // The caller's position in users.bbs, counted from 0.
  uint16_t userRecordNumber() const {
    return platform::GetU16(bytes_.data(), kUserRecordNumberOffset);
  }
  void set_userRecordNumber(uint16_t value) {
    platform::PutU16(bytes_.data(), kUserRecordNumberOffset, value);
  }

  // A copy of the caller's embedded user record, and its way back in.
  UserRecord user() const;
  void set_user(const UserRecord& user);

  std::array<uint8_t, kSize>& bytes() { return bytes_; }
  const std::array<uint8_t, kSize>& bytes() const { return bytes_; }

 private:
  std::array<uint8_t, kSize> bytes_{};
};

struct ExitInfoFile {
  // Reads the first record of an existing file; a file shorter than one
  // record is kShortRead.
  static platform::IoStatus Read(const std::string& name, ExitInfoRecord* record);
  // Makes the file hold exactly this one record, and keeps its owner, group
  // and links. Where a new file renamed over the old one keeps them (run as
  // root, or by the owner in the file's group, and a file of one link), that
  // is how: the old contents stay whole until the new file is complete (see
  // platform::ReplaceFileContents). Otherwise (a member of the BBS's group
  // who is not the owner, a hard link) the 453 bytes are written in place
  // over the first record, which the file already holds, so no block is
  // allocated and a full disk cannot tear it; a longer file is then cut to
  // the record. A name that leads to anything but a regular file (a device)
  // is refused and left as it is.
  static platform::IoStatus Rewrite(const std::string& name, const ExitInfoRecord& record);
};

}  // namespace bbsfiles

#endif  // BBSFILES_EXIT_INFO_H_
