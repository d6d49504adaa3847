#include "bbsfiles/exit_info.h"

#include <algorithm>

#include "platform/dos_file.h"

namespace bbsfiles {

UserRecord ExitInfoRecord::user() const {
  UserRecord user;
  std::copy_n(bytes_.begin() + kUserOffset, UserRecord::kSize, user.bytes().begin());
  return user;
}

void ExitInfoRecord::set_user(const UserRecord& user) {
  std::copy(user.bytes().begin(), user.bytes().end(), bytes_.begin() + kUserOffset);
}

platform::IoStatus ExitInfoFile::Read(const std::string& name, ExitInfoRecord* record) {
  platform::DosFile file;
  platform::IoStatus status = file.Open(name, platform::DosFile::Mode::kRead);
  if (!status.ok()) return status;
  ExitInfoRecord read;
  status = file.ReadAt(0, read.bytes().data(), ExitInfoRecord::kSize);
  platform::IoStatus closed = file.Close();
  if (!status.ok()) return status;
  if (!closed.ok()) return closed;
  *record = read;
  return platform::IoStatus::Ok();
}

platform::IoStatus ExitInfoFile::Rewrite(const std::string& name, const ExitInfoRecord& record) {
  return platform::ReplaceFileContents(name, record.bytes().data(), ExitInfoRecord::kSize);
}

}  // namespace bbsfiles
