// Little-endian fields of records (the host's, the callback directory's, a
// file's ACL), read and written byte by byte so neither struct layout nor
// host byte order plays a part.
#ifndef PLATFORM_BYTE_ORDER_H_
#define PLATFORM_BYTE_ORDER_H_

#include <cstddef>
#include <cstdint>

namespace platform {

inline uint16_t GetU16(const uint8_t* bytes, size_t offset) {
  return static_cast<uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

inline int16_t GetI16(const uint8_t* bytes, size_t offset) {
  return static_cast<int16_t>(GetU16(bytes, offset));
}

inline void PutU16(uint8_t* bytes, size_t offset, uint16_t value) {
  bytes[offset] = static_cast<uint8_t>(value & 0xFF);
  bytes[offset + 1] = static_cast<uint8_t>(value >> 8);
}

inline uint32_t GetU32(const uint8_t* bytes, size_t offset) {
  return GetU16(bytes, offset) | static_cast<uint32_t>(GetU16(bytes, offset + 2)) << 16;
}

inline void PutU32(uint8_t* bytes, size_t offset, uint32_t value) {
  PutU16(bytes, offset, static_cast<uint16_t>(value & 0xFFFF));
  PutU16(bytes, offset + 2, static_cast<uint16_t>(value >> 16));
}

}  // namespace platform

#endif  // PLATFORM_BYTE_ORDER_H_
