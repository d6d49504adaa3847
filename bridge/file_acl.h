// The POSIX access ACL of a file, as Linux keeps it in the extended
// attribute system.posix_acl_access: rights of named users and groups
// beside the owner's, the file's group's and others'. With such an ACL the
// group bits of the file's mode are the mask (the most any entry but the
// owner's and others' grants), not what the file's group may do.
#ifndef BRIDGE_FILE_ACL_H_
#define BRIDGE_FILE_ACL_H_

#include <cstdint>
#include <string>
#include <vector>

namespace bridge {

// An entry's kind, as the attribute numbers it.
enum class AclTag : uint16_t {
  kOwner = 0x01,
  kUser = 0x02,
  kOwningGroup = 0x04,
  kGroup = 0x08,
  kMask = 0x10,
  kOthers = 0x20,
};

inline constexpr uint16_t kAclWrite = 02;

struct AclEntry {
  AclTag tag = AclTag::kOwner;
  uint16_t permissions = 0;  // 4 read, 2 write, 1 execute
  uint32_t id = 0;           // the user or group of a named entry
};

struct AccessAcl {
  std::vector<AclEntry> entries;  // none: the file's mode says it all
};

// The attribute's bytes: a version (2) in 4 bytes, then entries of a tag
// (2 bytes), the permissions (2) and an id (4), all little-endian. False
// when the bytes are not that.
bool ParseAccessAcl(const std::string& bytes, AccessAcl* acl);

// The ACL of the open file `fd`; a file system that keeps none, or a file
// that has none, gives no entries. False, with `why`, when it cannot be
// read.
bool ReadAccessAcl(int fd, AccessAcl* acl, std::string* why);

// Who the ACL lets write the file (its write permission after the mask),
// other than the owner and others, whose rights the mode shows.
struct AclWriter {
  AclTag tag = AclTag::kUser;  // kUser, kOwningGroup or kGroup
  uint32_t id = 0;             // of a named user or group
};
std::vector<AclWriter> AclWriters(const AccessAcl& acl);

}  // namespace bridge

#endif  // BRIDGE_FILE_ACL_H_
