// Test support: a file's POSIX access ACL as the kernel keeps it in the
// attribute system.posix_acl_access (version 2, then each entry's tag,
// permissions and id, little-endian), to parse or to give a file.
#ifndef TESTING_ACL_BYTES_H_
#define TESTING_ACL_BYTES_H_

#include <sys/xattr.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "bridge/file_acl.h"
#include "gtest/gtest.h"
#include "platform/byte_order.h"

namespace fakes {

inline std::string AclBytes(const std::vector<bridge::AclEntry>& entries, uint32_t version = 2) {
  std::vector<uint8_t> bytes(4 + 8 * entries.size());
  platform::PutU32(bytes.data(), 0, version);
  size_t at = 4;
  for (const bridge::AclEntry& e : entries) {
    platform::PutU16(bytes.data(), at, static_cast<uint16_t>(e.tag));
    platform::PutU16(bytes.data(), at + 2, e.permissions);
    platform::PutU32(bytes.data(), at + 4, e.id);
    at += 8;
  }
  return std::string(bytes.begin(), bytes.end());
}

// Gives the file at `path` the access ACL `entries`, as setfacl does. False
// when its file system keeps no ACLs (EOPNOTSUPP): the test skips, saying
// so (a skip returns from the test's own function only). Any other failure
// fails the test too.
inline bool SetAccessAcl(const std::string& path, const std::vector<bridge::AclEntry>& entries) {
  const std::string bytes = AclBytes(entries);
  if (setxattr(path.c_str(), "system.posix_acl_access", bytes.data(), bytes.size(), 0) == 0)
    return true;
  if (errno != EOPNOTSUPP) ADD_FAILURE() << path << ": setxattr: " << std::strerror(errno);
  return false;
}

}  // namespace fakes

#endif  // TESTING_ACL_BYTES_H_
