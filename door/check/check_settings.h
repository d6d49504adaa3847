// ringhold --check: rv.cfg as the door reads it: every setting with the
// line it came from, the lines that hold none, and the values with which
// the door cannot do its job.
#ifndef DOOR_CHECK_CHECK_SETTINGS_H_
#define DOOR_CHECK_CHECK_SETTINGS_H_

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "door/check/check_report.h"
#include "verifier/verifier_settings.h"

namespace door {

struct Occurrence {
  int line;
  std::string value;
};

// Collects what the reader met, line by line.
class LineReport : public verifier::SettingsLineObserver {
 public:
  void OnLine(int number, const std::string& line, verifier::SettingsLine kind,
              const std::string& keyword, const std::string& value) override;
  // A finding about line `line`; past the first 100 they are counted only.
  void Add(int line, const std::string& text);

  std::map<std::string, std::vector<Occurrence>> given;
  std::vector<Occurrence> findings;  // line and text
  int findings_not_shown = 0;
  int empty_lines = 0;
};

// "Settings as the door reads them:": each key's value, where it was given
// and what was written when the door reads it otherwise.
void ShowSettings(std::ostream& out, const verifier::VerifierSettings& settings,
                  const LineReport& lines);
// "Lines of rv.cfg:": lines that hold no setting, keys given twice.
void ShowLineFindings(CheckReport& report, const LineReport& lines);
// "Values:": values with which the door cannot do its job, or that do not
// do what they seem to (the modem's profile among them).
void CheckValues(CheckReport& report, const verifier::VerifierSettings& settings,
                 const LineReport& lines);

}  // namespace door

#endif  // DOOR_CHECK_CHECK_SETTINGS_H_
