/*
 * Sends each weight through the report twice, by its own method and as a drop-file finding, and
 * expects the same form of line both ways, with notes left out of both counts.
 */
#include "door/check/check_report.h"

#include <sstream>

#include "gtest/gtest.h"

namespace door {
namespace {

TEST(CheckReportTest, FindingsAreLinesOfTheirWeightAndCounted) {
  std::ostringstream out;
  CheckReport report(out);
  report.Heading("Files:");
  report.Problem("a");
  report.Warning("b");
  report.Note("c");
  using Kind = DropFileFinding::Kind;
  report.Add({Kind::kProblem, "d"});
  report.Add({Kind::kWarning, "e"});
  report.Add({Kind::kNote, "f"});
  EXPECT_EQ(out.str(),
            "\nFiles:\n  problem: a\n  warning: b\n  c\n  problem: d\n  warning: e\n  f\n");
  EXPECT_EQ(report.problems, 2);
  EXPECT_EQ(report.warnings, 2);
}

}  // namespace
}  // namespace door
