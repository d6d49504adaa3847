/*
 * Turns the ACL attribute of an open file into entries, and those into a list of who may write.
 * ReadAccessAcl fetches the bytes and has ParseAccessAcl check and split them; AclWriters then
 * applies the mask to the result. Both readers empty the caller's ACL first, so a failed call
 * leaves no entries of an earlier file behind.
 */
#include "bridge/file_acl.h"

#include <sys/xattr.h>

#include <cerrno>
#include <cstring>

#include "platform/byte_order.h"

namespace bridge {
namespace {

constexpr char kAttribute[] = "system.posix_acl_access";
constexpr uint32_t kVersion = 2;
constexpr size_t kHeaderBytes = 4;
constexpr size_t kEntryBytes = 8;
// The most an extended attribute holds on Linux.
constexpr size_t kMostBytes = 65536;

bool KnownTag(uint16_t tag) {
  switch (static_cast<AclTag>(tag)) {
    case AclTag::kOwner:
    case AclTag::kUser:
    case AclTag::kOwningGroup:
    case AclTag::kGroup:
    case AclTag::kMask:
    case AclTag::kOthers:
      return true;
  }
  return false;
}

}  // namespace

bool ParseAccessAcl(const std::string& bytes, AccessAcl* acl) {
  acl->entries.clear();
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  // The size is tested before the version is read, so a short string is not read past its end. A
  // header alone is a valid ACL without entries; 28 bytes hold (28 - 4) / 8 = 3.
  if (bytes.size() < kHeaderBytes || (bytes.size() - kHeaderBytes) % kEntryBytes != 0 ||
      platform::GetU32(data, 0) != kVersion)
    return false;
  for (size_t at = kHeaderBytes; at < bytes.size(); at += kEntryBytes) {
    const uint16_t tag = platform::GetU16(data, at);
    if (!KnownTag(tag)) {
      acl->entries.clear();
      return false;
    }
    acl->entries.push_back(AclEntry{static_cast<AclTag>(tag), platform::GetU16(data, at + 2),
                                    platform::GetU32(data, at + 4)});
  }
  return true;
}

bool ReadAccessAcl(int fd, AccessAcl* acl, std::string* why) {
  acl->entries.clear();
  // Room for the largest value: one call is enough, and the string is cut to the size returned.
  std::string bytes(kMostBytes, '\0');
  const ssize_t size = fgetxattr(fd, kAttribute, bytes.data(), bytes.size());
  if (size < 0) {
    // No ACL, or a file system that keeps none: the mode says it all.
    if (errno == ENODATA || errno == EOPNOTSUPP) return true;
    *why = std::string("its ACL cannot be read (") + std::strerror(errno) + ")";
    return false;
  }
  bytes.resize(static_cast<size_t>(size));
  if (!ParseAccessAcl(bytes, acl)) {
    *why = "its ACL is not one this program knows";
    return false;
  }
  return true;
}

std::vector<AclWriter> AclWriters(const AccessAcl& acl) {
  uint16_t mask = 07;  // no mask entry: nothing is masked
  // A pass of its own, since the mask may stand after entries that it limits.
  for (const AclEntry& entry : acl.entries) {
    if (entry.tag == AclTag::kMask) mask = entry.permissions;
  }
  std::vector<AclWriter> writers;
  for (const AclEntry& entry : acl.entries) {
    const bool masked = entry.tag == AclTag::kUser || entry.tag == AclTag::kOwningGroup ||
                        entry.tag == AclTag::kGroup;
    // Permissions 6 under mask 4 give 6 & 4 & 2 = 0, no writer; under mask 6 they give 2.
    if (masked && (entry.permissions & mask & kAclWrite) != 0)
      writers.push_back(AclWriter{entry.tag, entry.id});
  }
  return writers;
}

}  // namespace bridge
