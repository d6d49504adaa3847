/*
 * Decides whether a file or directory may be relied on, and keeps a node's directory open so that
 * later checks reach the same one. The trust functions narrow down to one TrustedFile, which
 * judges a status and an ACL; TrustedOpenFile reads that ACL from the descriptor first.
 * NodeDirectory::Open runs this check before any object exists, and Trusted and EntryTrusted
 * repeat it on fresh data. Entries are looked up and opened relative to the held descriptor, while
 * NameLeadsHere alone goes back to the path.
 */
#include "bridge/node_directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "bridge/file_acl.h"
#include "platform/dos_file.h"

namespace bridge {
namespace {

// The mask keeps the permission bits and the set-id and sticky bits, at most four octal digits: a
// directory with 01777 gives "1777", one with 0755 gives "0755".
std::string Mode(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

}  // namespace

bool TrustedFile(const struct stat& st, const std::string& name, const NodeTrust& trust,
                 std::string* why) {
  // An ACL without entries makes the mode's group bits count as the group's own rights.
  return TrustedFile(st, AccessAcl{}, name, trust, why);
}

bool TrustedFile(const struct stat& st, const AccessAcl& acl, const std::string& name,
                 const NodeTrust& trust, std::string* why) {
  // Its mode is always 0777, and says nothing of what it leads to.
  if (S_ISLNK(st.st_mode)) {
    *why = name + " is a symbolic link, which ringhold-bridge does not follow";
    return false;
  }
  if (st.st_uid != trust.user) {
    *why = name + " belongs to uid " + std::to_string(st.st_uid) +
           ", not to ringhold-bridge's user (uid " + std::to_string(trust.user) + ")";
    return false;
  }
  // Tested with or without an ACL, because AclWriters leaves out the entry for others.
  if ((st.st_mode & S_IWOTH) != 0) {
    *why = name + " has mode " + Mode(st.st_mode) + ": others may write it";
    return false;
  }
  const std::string group_trust = trust.group_trusted
                                      ? ", and only group " + trust.group_name + " is trusted"
                                      : " (--group NAME trusts one group)";
  if (acl.entries.empty()) {
    // Mode 0775 has the group write bit 020 and passes only if the file's group is the trusted
    // one; 0755 passes for any group.
    if ((st.st_mode & S_IWGRP) != 0 && !(trust.group_trusted && st.st_gid == trust.group)) {
      *why = name + " has mode " + Mode(st.st_mode) + ": its group (gid " +
             std::to_string(st.st_gid) + ") may write it" + group_trust;
      return false;
    }
    return true;
  }
  // With an ACL the group bits of the mode are its mask: the entries say
  // who may write.
  for (const AclWriter& writer : AclWriters(acl)) {
    // A named entry for the trusted user gives nothing to anyone new, so it is passed over.
    if (writer.tag == AclTag::kUser && writer.id != trust.user) {
      *why = name + " has an ACL that lets uid " + std::to_string(writer.id) + " write it";
      return false;
    }
    // The entry for the file's own group names no one, so the gid comes from the status and not
    // from writer.id.
    if (writer.tag == AclTag::kOwningGroup && !(trust.group_trusted && st.st_gid == trust.group)) {
      *why = name + " has an ACL that lets its group (gid " + std::to_string(st.st_gid) +
             ") write it" + group_trust;
      return false;
    }
    if (writer.tag == AclTag::kGroup && !(trust.group_trusted && writer.id == trust.group)) {
      *why = name + " has an ACL that lets gid " + std::to_string(writer.id) + " write it" +
             group_trust;
      return false;
    }
  }
  return true;
}

bool TrustedOpenFile(int fd, const struct stat& st, const std::string& name, const NodeTrust& trust,
                     std::string* why) {
  AccessAcl acl;
  std::string unread;
  // An ACL that cannot be read or understood counts as a refusal, since its mode alone would not
  // tell who may write.
  if (!ReadAccessAcl(fd, &acl, &unread)) {
    *why = name + ": " + unread;
    return false;
  }
  return TrustedFile(st, acl, name, trust, why);
}

std::unique_ptr<NodeDirectory> NodeDirectory::Open(const std::string& path, const NodeTrust& trust,
                                                   std::string* why) {
  // O_NOFOLLOW refuses a link only at the last step of the path. Status and ACL are then taken
  // from the descriptor, so what is judged is what is kept open.
  platform::UniqueFd fd(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.is_open()) {
    *why = path + ": " + std::strerror(errno);
    return nullptr;
  }
  struct stat st;
  if (fstat(fd.get(), &st) != 0) {
    *why = path + ": " + std::strerror(errno);
    return nullptr;
  }
  if (!TrustedOpenFile(fd.get(), st, path, trust, why)) return nullptr;
  return std::unique_ptr<NodeDirectory>(new NodeDirectory(path, std::move(fd), st));
}

bool NodeDirectory::NameLeadsHere() const {
  struct stat st;
  // Device and inode together identify a directory. The open descriptor keeps the inode in use, so
  // a new directory cannot take over its number meanwhile.
  return fstatat(AT_FDCWD, path_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode) &&
         st.st_dev == device_ && st.st_ino == inode_;
}

bool NodeDirectory::Trusted(const NodeTrust& trust, std::string* why) const {
  struct stat st;
  // A fresh status each time: the one from Open serves only for the device and inode.
  if (fstat(fd_.get(), &st) != 0) {
    *why = path_ + ": " + std::strerror(errno);
    return false;
  }
  return TrustedOpenFile(fd_.get(), st, path_, trust, why);
}

bool NodeDirectory::EntryTrusted(const std::string& name, const NodeTrust& trust,
                                 std::string* why) const {
  const std::string found = FindName(name);
  struct stat st;
  // A name without an entry passes, so a true result does not tell that the entry exists.
  if (found.empty() || fstatat(fd_.get(), found.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return true;
  // Only a plain file is ever read: that one's ACL counts, read from the
  // file opened (an open of anything else might wait or wake a device).
  if (!S_ISREG(st.st_mode)) return TrustedFile(st, Named(found), trust, why);
  const platform::UniqueFd fd(
      openat(fd_.get(), found.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  // One that cannot be opened cannot be read either (a request says why):
  // its status is judged.
  if (!fd.is_open()) return TrustedFile(st, Named(found), trust, why);
  // The name may have come to mean another file since fstatat, so the status is taken again from
  // the file opened and matches the ACL read next.
  if (fstat(fd.get(), &st) != 0) {
    *why = Named(found) + ": " + std::strerror(errno);
    return false;
  }
  return TrustedOpenFile(fd.get(), st, Named(found), trust, why);
}

std::vector<std::string> NodeDirectory::Names() const {
  std::vector<std::string> names;
  // A listing of its own: the descriptor's offset is shared by duplicates.
  platform::UniqueFd listing_fd(openat(fd_.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!listing_fd.is_open()) return names;
  DIR* listing = fdopendir(listing_fd.get());
  if (listing == nullptr) return names;
  // Released only once fdopendir has succeeded; until then the descriptor is still closed here on
  // an early return.
  listing_fd.Release();  // the listing's now, closed with it
  while (const dirent* entry = readdir(listing)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(listing);
  return names;
}

std::string NodeDirectory::FindName(const std::string& name) const {
  return platform::ResolveDosNameAt(fd_.get(), name);
}

}  // namespace bridge
