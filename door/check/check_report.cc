/*
 * Writes the check's findings as indented lines to one stream and counts problems and warnings as
 * it goes. Notes and headings leave both counts alone, so a caller can compare counts before and
 * after a section.
 */
#include "door/check/check_report.h"

namespace door {

void CheckReport::Problem(const std::string& text) {
  out_ << "  problem: " << text << "\n";
  ++problems;
}

void CheckReport::Warning(const std::string& text) {
  out_ << "  warning: " << text << "\n";
  ++warnings;
}

void CheckReport::Note(const std::string& text) {
  out_ << "  " << text << "\n";
}

void CheckReport::Add(const DropFileFinding& found) {
  using Kind = DropFileFinding::Kind;
  if (found.kind == Kind::kProblem) Problem(found.text);
  if (found.kind == Kind::kWarning) Warning(found.text);
  if (found.kind == Kind::kNote) Note(found.text);
}

void CheckReport::Heading(const std::string& text) {
  out_ << "\n" << text << "\n";
}

}  // namespace door
