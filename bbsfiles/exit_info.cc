/*
 * Copies the caller's user record in and out of the exit record, and reads or rewrites that record
 * on disk. A rewrite of an existing name first makes sure it leads to a regular file, then either
 * replaces the file or, where that would change its owner, group or links, writes over its bytes.
 * A name that cannot be looked up goes straight to the replacement.
 */
#include "bbsfiles/exit_info.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "platform/dos_file.h"

namespace bbsfiles {

namespace {

// getgroups() need not list the effective group, so that one is compared first. A failed call
// counts as not being a member, which leads to the write in place.
bool InGroup(gid_t group) {
  if (getegid() == group) return true;
  const int count = getgroups(0, nullptr);
  if (count <= 0) return false;
  std::vector<gid_t> groups(static_cast<size_t>(count));
  const int got = getgroups(count, groups.data());
  return got > 0 && std::find(groups.begin(), groups.begin() + got, group) != groups.begin() + got;
}

// Whether a new file renamed over this one would be the same to everybody
// else: the same owner and group, and no other name still on the old one.
bool RenameKeepsFile(const struct stat& st) {
  // Tested before the root case, because even root cannot keep a second name on the file through a
  // rename.
  if (st.st_nlink != 1) return false;
  if (geteuid() == 0) return true;
  return st.st_uid == geteuid() && InGroup(st.st_gid);
}

platform::IoStatus RewriteInPlace(const std::string& name, const ExitInfoRecord& record) {
  platform::DosFile file;
  platform::IoStatus status = file.Open(name, platform::DosFile::Mode::kReadWrite);
  if (!status.ok()) return status;
  uint64_t size = 0;
  status = file.Size(&size);
  if (status.ok()) status = file.WriteAt(0, record.bytes().data(), ExitInfoRecord::kSize);
  if (status.ok() && size > ExitInfoRecord::kSize) status = file.Truncate(ExitInfoRecord::kSize);
  if (status.ok()) status = file.Sync();
  // Closed whatever happened before, but an earlier failure is the one reported.
  const platform::IoStatus closed = file.Close();
  return status.ok() ? closed : status;
}

}  // namespace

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
  // Filled locally, so a failed read or close leaves the caller's record unchanged.
  ExitInfoRecord read;
  status = file.ReadAt(0, read.bytes().data(), ExitInfoRecord::kSize);
  platform::IoStatus closed = file.Close();
  if (!status.ok()) return status;
  if (!closed.ok()) return closed;
  *record = read;
  return platform::IoStatus::Ok();
}

platform::IoStatus ExitInfoFile::Rewrite(const std::string& name, const ExitInfoRecord& record) {
  struct stat st;
  if (stat(platform::ResolveDosName(name).c_str(), &st) == 0) {
    platform::IoStatus why;
    if (!platform::NamesRegularFile(name, &why)) return why;
    if (!RenameKeepsFile(st)) return RewriteInPlace(name, record);
  }
  return platform::ReplaceFileContents(name, record.bytes().data(), ExitInfoRecord::kSize);
}

}  // namespace bbsfiles
