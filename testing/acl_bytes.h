// Test support: a file's POSIX access ACL as the kernel keeps it in the
// attribute system.posix_acl_access (version 2, then each entry's tag,
// permissions and id, little-endian), to give a file an ACL with
// setxattr(2) or to parse.
#ifndef TESTING_ACL_BYTES_H_
#define TESTING_ACL_BYTES_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "bridge/file_acl.h"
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

}  // namespace fakes

#endif  // TESTING_ACL_BYTES_H_
