/*
 * Checks that the line-control byte and the format it stands for convert into each other without
 * loss. Hand-written bytes pin the bit layout first, since a round trip alone would also pass if
 * both directions shared the same mistake. The loops after them cover every format the byte can
 * hold and all 256 bytes, and the last test pins the order of the rates and the formats that give
 * no byte.
 */
#include "platform/line_control.h"

#include <vector>

#include "gtest/gtest.h"

namespace platform {
namespace {

TEST(LineControlTest, DecodesEveryRateCode) {
  struct Case {
    uint8_t code;
    uint32_t rate;
  };
  // The low five bits stay 00011 in each code (eight data bits, one stop bit, no parity), so only
  // bits 7-5 vary: 0x43 is 010 00011, the 300 code.
  const Case cases[] = {{0x43, 300},  {0x63, 600},  {0x83, 1200},  {0xA3, 2400},
                        {0xC3, 4800}, {0xE3, 9600}, {0x03, 19200}, {0x23, 38400}};
  for (const Case& c : cases) {
    LineFormat format = DecodeLineControl(c.code);
    EXPECT_EQ(format.rate, c.rate) << std::hex << int(c.code);
    EXPECT_EQ(format.data_bits, 8);
    EXPECT_EQ(format.parity, Parity::kNone);
    EXPECT_EQ(format.stop_bits, 1);
  }
}

TEST(LineControlTest, DecodesParityStopBitsAndWordLength) {
  struct Case {
    uint8_t code;
    Parity parity;
    int stop_bits;
    int data_bits;
  };
  // All six share the rate bits 101. 0xB2 is 101 10 0 10: parity bits 10 read as none, one stop
  // bit, seven data bits.
  const Case cases[] = {
      {0xA0, Parity::kNone, 1, 5}, {0xA9, Parity::kOdd, 1, 6},  {0xB2, Parity::kNone, 1, 7},
      {0xBA, Parity::kEven, 1, 7}, {0xA7, Parity::kNone, 2, 8}, {0xBF, Parity::kEven, 2, 8},
  };
  for (const Case& c : cases) {
    LineFormat format = DecodeLineControl(c.code);
    EXPECT_EQ(format.rate, 2400u);
    EXPECT_EQ(format.parity, c.parity) << std::hex << int(c.code);
    EXPECT_EQ(format.stop_bits, c.stop_bits) << std::hex << int(c.code);
    EXPECT_EQ(format.data_bits, c.data_bits) << std::hex << int(c.code);
  }
}

// Both directions over one table, then over every format and every byte.
TEST(LineControlTest, MakesTheByteItDecodes) {
  struct Case {
    LineFormat format;
    uint8_t code;
  };
  const Case cases[] = {
      {{300, 8, Parity::kNone, 1}, 0x43},   {{1200, 8, Parity::kNone, 1}, 0x83},
      {{2400, 8, Parity::kNone, 1}, 0xA3},  {{9600, 8, Parity::kNone, 1}, 0xE3},
      {{19200, 8, Parity::kNone, 1}, 0x03}, {{38400, 8, Parity::kNone, 1}, 0x23},
      {{600, 5, Parity::kNone, 1}, 0x60},   {{4800, 6, Parity::kOdd, 1}, 0xC9},
      {{2400, 7, Parity::kEven, 2}, 0xBE},  {{9600, 8, Parity::kOdd, 2}, 0xEF},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MakeLineControl(c.format), c.code) << std::hex << int(c.code);
    EXPECT_EQ(DecodeLineControl(c.code), c.format) << std::hex << int(c.code);
  }

  int formats = 0;
  for (uint32_t rate : LineControlRates()) {
    for (int data_bits = 5; data_bits <= 8; ++data_bits) {
      for (Parity parity : {Parity::kNone, Parity::kOdd, Parity::kEven}) {
        for (int stop_bits = 1; stop_bits <= 2; ++stop_bits) {
          const LineFormat format{rate, data_bits, parity, stop_bits};
          const std::optional<uint8_t> code = MakeLineControl(format);
          // Stops the test before the next line would dereference an empty optional.
          ASSERT_TRUE(code.has_value()) << rate << " " << data_bits << " " << stop_bits;
          EXPECT_EQ(DecodeLineControl(*code), format) << std::hex << int(*code);
          ++formats;
        }
      }
    }
  }
  // 192 formats; without this count an empty or short rate list would let the loops pass
  // unnoticed.
  EXPECT_EQ(formats, 8 * 4 * 3 * 2);

  // Parity bits 10 read as none, which is made as 00.
  for (int byte = 0; byte < 256; ++byte) {
    const uint8_t code = static_cast<uint8_t>(byte);
    // 0xB2 decodes as no parity, so it is made as 0xA2; the 192 bytes with other parity bits come
    // back unchanged.
    const uint8_t made = (code & 0x18) == 0x10 ? code & ~0x10 : code;
    EXPECT_EQ(MakeLineControl(DecodeLineControl(code)), made) << std::hex << byte;
  }
}

TEST(LineControlTest, RatesSlowestFirstAndFormatsNoByteHolds) {
  EXPECT_EQ(std::vector<uint32_t>(LineControlRates().begin(), LineControlRates().end()),
            (std::vector<uint32_t>{300, 600, 1200, 2400, 4800, 9600, 19200, 38400}));
  // Each row has one bad field, so a refusal can come only from that field.
  const LineFormat cannot[] = {
      {0, 8, Parity::kNone, 1},    {110, 8, Parity::kNone, 1},  {57600, 8, Parity::kNone, 1},
      {2400, 4, Parity::kNone, 1}, {2400, 9, Parity::kNone, 1}, {2400, 8, Parity::kNone, 0},
      {2400, 8, Parity::kNone, 3},
  };
  for (const LineFormat& format : cannot)
    EXPECT_FALSE(MakeLineControl(format).has_value())
        << format.rate << " " << format.data_bits << " " << format.stop_bits;
}

}  // namespace
}  // namespace platform
