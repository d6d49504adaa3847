/*
 * Checks the decoding of the line-control byte and the reading of flow control words, each from a
 * table of cases. The first two tests hold some bits still while others vary, so a failure points
 * at one field.
 */
#include "ports/line_control.h"

#include "gtest/gtest.h"

namespace ports {
namespace {

TEST(LineControlTest, DecodesEveryRateCode) {
  struct Case {
    uint8_t code;
    uint32_t rate;
  };
  // The low five bits are 00011 in every row, so only the rate moves: 0x43 is 010 00011.
  const Case cases[] = {{0x43, 300},  {0x63, 600},  {0x83, 1200},  {0xA3, 2400},
                        {0xC3, 4800}, {0xE3, 9600}, {0x03, 19200}, {0x23, 38400}};
  for (const Case& c : cases) {
    LineFormat format = DecodeLineControl(c.code);
    // The cast makes the code print as a number; a uint8_t would print as a character.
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
  // Each code starts with 101, hence the fixed 2400 below. 0xBA is 101 11 0 10: even parity, one
  // stop bit, seven data bits.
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

TEST(LineControlTest, FlowControlNamesInAnyLetterCase) {
  struct Case {
    const char* text;
    bool known;
    FlowControl flow;
  };
  // Spaces are not trimmed, and the display form "RTS/CTS" is not accepted as input.
  const Case cases[] = {
      {"", true, FlowControl::kKeep},         {"RTSCTS", true, FlowControl::kRtsCts},
      {"rtscts", true, FlowControl::kRtsCts}, {"XonXoff", true, FlowControl::kXonXoff},
      {"none", true, FlowControl::kNone},     {"RTS/CTS", false, FlowControl::kKeep},
      {" RTSCTS", false, FlowControl::kKeep}, {"HARDWARE", false, FlowControl::kKeep},
      {"NONE ", false, FlowControl::kKeep},
  };
  for (const Case& c : cases) {
    // Starts away from kKeep, so a refused text passes only if the call resets it.
    FlowControl flow = FlowControl::kRtsCts;
    EXPECT_EQ(ParseFlowControl(c.text, &flow), c.known) << c.text;
    EXPECT_EQ(flow, c.flow) << c.text;
  }
}

}  // namespace
}  // namespace ports
