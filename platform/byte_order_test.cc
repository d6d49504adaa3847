/*
 * Takes a table of 32-bit values through the Get and Put functions, with the expected bytes
 * spelled out by hand, so that a wrong order shared by reading and writing cannot cancel itself
 * out.
 */
#include "platform/byte_order.h"

#include <array>
#include <cstdint>

#include "gtest/gtest.h"

namespace platform {
namespace {

// Each field at an odd offset of a record, so that nothing rests on
// alignment, between bytes that must stay as they are.
TEST(ByteOrderTest, FieldsAreLittleEndianWhateverTheHost) {
  struct Case {
    uint32_t value;
    std::array<uint8_t, 4> bytes;
  };
  const Case cases[] = {
      {0x00000000, {0x00, 0x00, 0x00, 0x00}}, {0x00000001, {0x01, 0x00, 0x00, 0x00}},
      {0x000000FF, {0xFF, 0x00, 0x00, 0x00}}, {0x00000100, {0x00, 0x01, 0x00, 0x00}},
      {0x00010000, {0x00, 0x00, 0x01, 0x00}}, {0x01000000, {0x00, 0x00, 0x00, 0x01}},
      {0x12345678, {0x78, 0x56, 0x34, 0x12}}, {0x80000000, {0x00, 0x00, 0x00, 0x80}},
      {0xFFFFFFFF, {0xFF, 0xFF, 0xFF, 0xFF}},
  };
  for (const Case& c : cases) {
    uint8_t record[7] = {0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5};
    record[1] = c.bytes[0];
    record[2] = c.bytes[1];
    record[3] = c.bytes[2];
    record[4] = c.bytes[3];
    EXPECT_EQ(GetU32(record, 1), c.value) << std::hex << c.value;
    EXPECT_EQ(GetU16(record, 1), c.value & 0xFFFF) << std::hex << c.value;
    // The sign comes from bit 15 of the low half: 0x000000FF reads as 255, 0xFFFFFFFF as -1.
    EXPECT_EQ(GetI16(record, 1), static_cast<int16_t>(c.value & 0xFFFF)) << std::hex << c.value;

    uint8_t written[7] = {0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5};
    PutU32(written, 1, c.value);
    // Comparing whole arrays also covers the filler at indexes 0, 5 and 6.
    EXPECT_EQ(std::to_array(written), std::to_array(record)) << std::hex << c.value;
    uint8_t half[7] = {0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5};
    PutU16(half, 1, static_cast<uint16_t>(c.value & 0xFFFF));
    EXPECT_EQ(half[1], c.bytes[0]);
    EXPECT_EQ(half[2], c.bytes[1]);
    // A 16-bit write ends at index 2, so this byte shows whether it ran on.
    EXPECT_EQ(half[3], 0xA5);
    EXPECT_EQ(half[0], 0xA5);
  }
}

}  // namespace
}  // namespace platform
