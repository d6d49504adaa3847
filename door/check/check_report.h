// ringhold --check: the report's findings by weight, each on its own line,
// counted for the verdict.
#ifndef DOOR_CHECK_CHECK_REPORT_H_
#define DOOR_CHECK_CHECK_REPORT_H_

#include <ostream>
#include <string>

#include "door/check/check_drop_file.h"

namespace door {

class CheckReport {
 public:
  explicit CheckReport(std::ostream& out) : out_(out) {}

  void Problem(const std::string& text);
  void Warning(const std::string& text);
  void Note(const std::string& text);
  // A drop-file finding at its own weight.
  void Add(const DropFileFinding& found);
  // A section's title, after an empty line.
  void Heading(const std::string& text);

  int problems = 0;
  int warnings = 0;

 private:
  std::ostream& out_;
};

}  // namespace door

#endif  // DOOR_CHECK_CHECK_REPORT_H_
