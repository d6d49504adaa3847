// Test support: a file's POSIX access ACL as the kernel keeps it in the
// attribute system.posix_acl_access (version 2, then each entry's tag,
// permissions and id, little-endian), to give a file an ACL with
// setxattr(2) or to parse.
#ifndef TESTING_ACL_BYTES_H_
#define TESTING_ACL_BYTES_H_

#include <cstdint>
#include <string>
#include <vector>

#include "bridge/file_acl.h"

namespace fakes {

inline void PutLittleEndian(std::string* bytes, uint32_t value, int size) {
  for (int i = 0; i < size; ++i) bytes->push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

inline std::string AclBytes(const std::vector<bridge::AclEntry>& entries, uint32_t version = 2) {
  std::string bytes;
  PutLittleEndian(&bytes, version, 4);
  for (const bridge::AclEntry& e : entries) {
    PutLittleEndian(&bytes, static_cast<uint16_t>(e.tag), 2);
    PutLittleEndian(&bytes, e.permissions, 2);
    PutLittleEndian(&bytes, e.id, 4);
  }
  return bytes;
}

}  // namespace fakes

#endif  // TESTING_ACL_BYTES_H_
