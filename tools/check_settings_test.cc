#include "tools/check_settings.h"

#include <sstream>
#include <string>

#include "gtest/gtest.h"
#include "platform/text_reader.h"

namespace tools {
namespace {

// The settings report of rv.cfg's `text`: what the Lines and Values
// sections say, and their counts.
struct Checked {
  std::string out;
  int problems = 0;
  int warnings = 0;
};

Checked CheckText(const std::string& text) {
  platform::TextReader file;
  file.SetText(text);
  verifier::VerifierSettings settings;
  LineReport lines;
  settings.LoadLines(file, &lines);
  std::ostringstream out;
  CheckReport report(out);
  ShowLineFindings(report, lines);
  CheckValues(report, settings, lines);
  return {out.str(), report.problems, report.warnings};
}

// Values with which the door does its job, and `extra` after them.
std::string Working(const std::string& extra) {
  return "MAXATTEMPTS 3\r\nMODEMTIMEOUT 45\r\nUSERTIMEOUT 90\r\nMODEMINIT AT S2=128 &C1 &D2\r\n" +
         extra;
}

// A load of the factory's or the stored profile before the callback, and
// whether MODEMINIT puts the door's three settings back after it.
TEST(CheckSettingsTest, ProfileLoadsWithoutTheDoorsSettingsWarn) {
  const std::string after = " after it: ";
  const struct Case {
    std::string extra;
    std::string warning;  // empty: no warning about the profile
  } cases[] = {
      {"MODEMINIT AT&F\r\n",
       "MODEMINIT \"AT&F\" loads the factory profile (&F) and does not "
       "set S2=128 &C1 &D2" +
           after + "the factory's settings may keep"},
      {"MODEMINIT at&f1 s2=128 &c1\r\n",
       "loads the factory profile (&F) and does not set &D2" + after},
      {"MODEMINIT ATZ\r\n",
       "MODEMINIT \"ATZ\" loads the stored profile (Z) and does not set "
       "S2=128 &C1 &D2" +
           after + "unless they are stored in the profile"},
      {"MODEMRESET ATZ\r\nMODEMINIT ATE0\r\n",
       "MODEMRESET ATZ loads the stored profile and MODEMINIT does not set S2=128 &C1 &D2" + after},
      {"MODEMINIT AT S2=128 &C1 &D2 &F\r\n", "and does not set S2=128 &C1 &D2" + after},
      {"MODEMINIT AT&F S2=128&C1&D0\r\n", "and does not set &D2" + after},
      {"MODEMINIT AT&FS2=12&C1&D2\r\n", "and does not set S2=128" + after},
      {"MODEMINIT AT&F S2=128 &C1 &D2\r\n", ""},
      {"MODEMRESET ATZ\r\nMODEMINIT AT S2=128 &C1 &D2 E0\r\n", ""},
      {"MODEMINIT ATE0 &Z=5551234\r\n", ""},  // &Z stores a number; no reset
      // Only ATZ is sent for MODEMRESET; any other value sends nothing.
      {"MODEMRESET AT&F\r\nMODEMINIT ATE0\r\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extra);
    const Checked checked = CheckText(Working(c.extra));
    const std::string& out = checked.out;
    EXPECT_EQ(checked.problems, 0) << out;
    if (c.warning.empty()) {
      EXPECT_EQ(out.find("profile ("), std::string::npos) << out;
      EXPECT_EQ(out.find("loads the stored profile"), std::string::npos) << out;
    } else {
      EXPECT_NE(out.find("  warning: "), std::string::npos) << out;
      EXPECT_NE(out.find(c.warning), std::string::npos) << out;
    }
  }
}

// A file of garbage is listed for its first 100 lines; the rest are
// counted, each as a warning of the verdict.
TEST(CheckSettingsTest, LineFindingsPastTheFirstHundredAreCountedOnly) {
  for (const int bad : {99, 100, 101, 150}) {
    SCOPED_TRACE(bad);
    std::string text = Working("");
    for (int i = 0; i < bad; ++i) text += "BAD\r\n";
    const Checked checked = CheckText(text);
    EXPECT_EQ(checked.warnings, bad);
    EXPECT_NE(checked.out.find("  warning: line " + std::to_string(4 + std::min(bad, 100)) +
                               ": no blank on the line"),
              std::string::npos)
        << checked.out;
    EXPECT_EQ(checked.out.find("line " + std::to_string(4 + 101) + ":"), std::string::npos);
    const std::string more =
        "  warning: " + std::to_string(bad - 100) + " more lines like these are not listed\n";
    EXPECT_EQ(checked.out.find(more) != std::string::npos, bad > 100) << checked.out;
  }
}

// Only NO turns the system log's line off: a value meant as no that is not
// NO is named.
TEST(CheckSettingsTest, ASyslogValueThatIsNotNoIsNamed) {
  const std::string note = "leaves the system log's line of each ending on; only NO turns it off";
  const struct Case {
    std::string extra;
    bool named;
  } cases[] = {
      {"", false},
      {"SYSLOG no\r\n", false},
      {"SYSLOG YES\r\n", false},
      {"SYSLOG off\r\n", true},
      {"SYSLOG NO \r\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extra);
    const Checked checked = CheckText(Working(c.extra));
    EXPECT_EQ(checked.out.find(note) != std::string::npos, c.named) << checked.out;
    EXPECT_EQ(checked.problems + checked.warnings, 0) << checked.out;
  }
  EXPECT_NE(CheckText(Working("SYSLOG off\r\n")).out.find("  SYSLOG \"OFF\" " + note),
            std::string::npos);
}

}  // namespace
}  // namespace tools
