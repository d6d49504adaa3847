#include "ports/flow_control.h"

#include "gtest/gtest.h"

namespace ports {
namespace {

TEST(FlowControlTest, NamesInAnyLetterCase) {
  struct Case {
    const char* text;
    bool known;
    FlowControl flow;
  };
  const Case cases[] = {
      {"", true, FlowControl::kKeep},         {"RTSCTS", true, FlowControl::kRtsCts},
      {"rtscts", true, FlowControl::kRtsCts}, {"XonXoff", true, FlowControl::kXonXoff},
      {"none", true, FlowControl::kNone},     {"RTS/CTS", false, FlowControl::kKeep},
      {" RTSCTS", false, FlowControl::kKeep}, {"HARDWARE", false, FlowControl::kKeep},
      {"NONE ", false, FlowControl::kKeep},
  };
  for (const Case& c : cases) {
    FlowControl flow = FlowControl::kRtsCts;
    EXPECT_EQ(ParseFlowControl(c.text, &flow), c.known) << c.text;
    EXPECT_EQ(flow, c.flow) << c.text;
  }
}

}  // namespace
}  // namespace ports
