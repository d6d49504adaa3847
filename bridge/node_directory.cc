/*
 * Opens a directory once and keeps its descriptor, device and inode, so that later checks examine
 * what was opened and not whatever bears its name by then. TrustedFile alone judges owner and
 * write bits; Open, Trusted and EntryTrusted fetch a fresh status and pass it there. Entries are
 * looked up through the held descriptor, while NameLeadsHere goes back to the path, because its
 * question is about the name.
 */
#include "bridge/node_directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/dos_file.h"

namespace bridge {
namespace {

// The mask keeps the set-id and sticky bits and drops the file type, so a directory with S_IFDIR |
// 01777 prints as 1777. Four digits and the final null fit the buffer.
std::string Mode(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

}  // namespace

bool TrustedFile(const struct stat& st, const std::string& name, const NodeTrust& trust,
                 std::string* why) {
  if (st.st_uid != trust.user) {
    *why = name + " belongs to uid " + std::to_string(st.st_uid) +
           ", not to ringhold-bridge's user (uid " + std::to_string(trust.user) + ")";
    return false;
  }
  if ((st.st_mode & S_IWOTH) != 0) {
    *why = name + " has mode " + Mode(st.st_mode) + ": others may write it";
    return false;
  }
  // Group write passes only when the file's own group is the trusted one: with gid 50 trusted,
  // mode 0775 passes for gid 50 and fails for gid 100.
  if ((st.st_mode & S_IWGRP) != 0 && !(trust.group_trusted && st.st_gid == trust.group)) {
    *why = name + " has mode " + Mode(st.st_mode) + ": its group (gid " +
           std::to_string(st.st_gid) + ") may write it" +
           (trust.group_trusted ? ", and only group " + trust.group_name + " is trusted"
                                : " (--group NAME trusts one group)");
    return false;
  }
  return true;
}

std::unique_ptr<NodeDirectory> NodeDirectory::Open(const std::string& path, const NodeTrust& trust,
                                                   std::string* why) {
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    *why = path + ": " + std::strerror(errno);
    return nullptr;
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    *why = path + ": " + std::strerror(errno);
    // Until the constructor takes the descriptor over, each failing return must close it. The
    // reason is written first, since close may change errno.
    close(fd);
    return nullptr;
  }
  if (!TrustedFile(st, path, trust, why)) {
    close(fd);
    return nullptr;
  }
  return std::unique_ptr<NodeDirectory>(new NodeDirectory(path, fd, st));
}

NodeDirectory::~NodeDirectory() {
  close(fd_);
}

bool NodeDirectory::NameLeadsHere() const {
  struct stat st;
  // Inode numbers repeat across file systems, so the device has to match as well.
  return fstatat(AT_FDCWD, path_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode) &&
         st.st_dev == device_ && st.st_ino == inode_;
}

bool NodeDirectory::Trusted(const NodeTrust& trust, std::string* why) const {
  struct stat st;
  if (fstat(fd_, &st) != 0) {
    *why = path_ + ": " + std::strerror(errno);
    return false;
  }
  return TrustedFile(st, path_, trust, why);
}

bool NodeDirectory::EntryTrusted(const std::string& name, const NodeTrust& trust,
                                 std::string* why) const {
  const std::string found = FindName(name);
  struct stat st;
  if (found.empty() || fstatat(fd_, found.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return true;
  return TrustedFile(st, Named(found), trust, why);
}

std::vector<std::string> NodeDirectory::Names() const {
  std::vector<std::string> names;
  // A listing of its own: the descriptor's offset is shared by duplicates.
  const int listing_fd = openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing_fd < 0) return names;
  DIR* listing = fdopendir(listing_fd);
  if (listing == nullptr) {
    // fdopendir takes the descriptor over only when it succeeds; after that closedir closes it.
    close(listing_fd);
    return names;
  }
  while (const dirent* entry = readdir(listing)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(listing);
  return names;
}

std::string NodeDirectory::FindName(const std::string& name) const {
  return platform::ResolveDosNameAt(fd_, name);
}

}  // namespace bridge
