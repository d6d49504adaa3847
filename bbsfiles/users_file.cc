/*
 * Walks a file of fixed-size records through one byte position, which Seek sets and a successful
 * read or write advances by 158. AtEnd compares that position with a remembered file size and
 * refreshes it when the position has caught up.
 */
#include "bbsfiles/users_file.h"

namespace bbsfiles {

using platform::IoStatus;

IoStatus UsersFile::Open(const std::string& name) {
  position_ = 0;
  size_known_ = false;
  return file_.Open(name, platform::DosFile::Mode::kReadWrite);
}

IoStatus UsersFile::AtEnd(bool* at_end) {
  // A closed file takes the slow path, where the size query reports the error.
  if (file_.is_open() && size_known_ && position_ < known_size_) {
    *at_end = false;
    return IoStatus::Ok();
  }
  uint64_t size = 0;
  IoStatus status = file_.Size(&size);
  if (!status.ok()) return status;
  size_known_ = true;
  known_size_ = size;
  *at_end = position_ == size;
  return status;
}

IoStatus UsersFile::ReadNext(UserRecord* record) {
  IoStatus status = file_.ReadAt(position_, record->bytes().data(), UserRecord::kSize);
  // A failed transfer leaves the position where it was, so the same record can be tried again.
  if (status.ok()) position_ += UserRecord::kSize;
  return status;
}

IoStatus UsersFile::Seek(uint32_t record_number) {
  if (!file_.is_open()) return {platform::kInvalidHandle, 0};
  position_ = uint64_t{UserRecord::kSize} * record_number;
  return IoStatus::Ok();
}

IoStatus UsersFile::WriteRecord(const UserRecord& record) {
  IoStatus status = file_.WriteAt(position_, record.bytes().data(), UserRecord::kSize);
  if (status.ok()) position_ += UserRecord::kSize;
  return status;
}

IoStatus UsersFile::Close() {
  size_known_ = false;
  return file_.Close();
}

}  // namespace bbsfiles
