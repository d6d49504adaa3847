#include "door/check/check_settings.h"

#include <sstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "platform/text_reader.h"

namespace door {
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

// LOCALDIAL: what a callback to an example number of each listed code
// dials under the node's DIALPREFIX and MODEMSUFFIX, local and long distance; a note where
// codes are listed and the key is not given; a value the door does not know
// is a problem. Notes leave the verdict alone.
TEST(CheckSettingsTest, LocalDialNotesAndProblem) {
  const std::string ten_digit_note =
      "  LOCALDIAL is not given: a local callback is dialled in seven digits, which an area "
      "with ten-digit local calls (an overlay, or one where 988 was an exchange) does not "
      "complete; set LOCALDIAL 10 there, or 11 where local calls are dialled 1 and ten digits";
  const struct Case {
    const char* what;
    std::string extra;
    int problems;
    std::vector<std::string> wanted;
    std::vector<std::string> unwanted;
  } cases[] = {
      {"not given",
       "DIALPREFIX atdt\r\nAREACODE 703\r\nLONGDISTANCE NOLDCALL\r\n",
       0,
       {"  AREACODE \"703\": a callback to \"703-555-0142\" dials \"ATDT5550142\" when "
        "local, \"ATDT15550142\" when long distance (a Y answer), which LONGDISTANCE NOLDCALL "
        "refuses\n",
        ten_digit_note},
       {}},
      {"empty",
       "DIALPREFIX ATDT\r\nAREACODE 703\r\nLOCALDIAL \r\n",
       0,
       {"AREACODE \"703\": a callback to \"703-555-0142\" dials \"ATDT5550142\" when local, "
        "\"ATDT15550142\" when long distance (a Y answer)\n"},
       {"LOCALDIAL is not given"}},
      {"10, two codes",
       "DIALPREFIX ATDP\r\nAREACODE 703\r\nAREACODE 571\r\nLOCALDIAL 10\r\n",
       0,
       {"AREACODE \"703\": a callback to \"703-555-0142\" dials \"ATDP7035550142\" when local, "
        "\"ATDP17035550142\" when long distance (a Y answer)\n",
        "AREACODE \"571\": a callback to \"571-555-0142\" dials \"ATDP5715550142\" when local, "
        "\"ATDP15715550142\" when long distance (a Y answer)\n"},
       {"LOCALDIAL is not given"}},
      {"a dial suffix",
       "DIALPREFIX ATDT\r\nMODEMSUFFIX @\r\nAREACODE 703\r\nLOCALDIAL 10\r\n",
       0,
       {"AREACODE \"703\": a callback to \"703-555-0142\" dials \"ATDT7035550142@\" when local, "
        "\"ATDT17035550142@\" when long distance (a Y answer)\n"},
       {}},
      {"11",
       "DIALPREFIX ATDT\r\nAREACODE 703\r\nLOCALDIAL 11\r\n",
       0,
       {"dials \"ATDT17035550142\" when local, \"ATDT17035550142\" when long distance"},
       {"LOCALDIAL is not given"}},
      {"no area code", "DIALPREFIX ATDT\r\n", 0, {}, {"a callback to", "LOCALDIAL is not given"}},
      {"a code that matches no number",
       "AREACODE 7034\r\nAREACODE 703\r\nLOCALDIAL 10\r\n",
       0,
       {"AREACODE \"703\": a callback to \"703-555-0142\" dials \"7035550142\" when local"},
       {"\"7034-555-0142\""}},
      {"a trailing blank",
       "AREACODE 703\r\nLOCALDIAL 10 \r\n",
       1,
       {"problem: LOCALDIAL \"10 \" is none of 10, 11 (or empty): the door would abort with "
        "LOCALDIAL\n"},
       {"a callback to"}},
      {"another value, no area code", "LOCALDIAL 7\r\n", 1, {"LOCALDIAL \"7\" is none of"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Checked checked = CheckText(Working(c.extra));
    EXPECT_EQ(checked.problems, c.problems) << checked.out;
    // Only the four-character code is warned of.
    EXPECT_EQ(checked.warnings, c.extra.find("7034") != std::string::npos ? 1 : 0) << checked.out;
    for (const std::string& text : c.wanted)
      EXPECT_NE(checked.out.find(text), std::string::npos) << text << "\n" << checked.out;
    for (const std::string& text : c.unwanted)
      EXPECT_EQ(checked.out.find(text), std::string::npos) << text << "\n" << checked.out;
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
}  // namespace door
