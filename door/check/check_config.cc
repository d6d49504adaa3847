/*
 * Turns a node's rv.cfg into a report for the sysop and an exit code. CheckConfig loads the
 * settings, then hands one CheckReport to the checks in turn, and the problems and warnings
 * counted there decide the closing verdict. When rv.cfg cannot be opened it returns before the
 * device is looked at, and ExampleNodeHint, which asks InstalledExampleNode, may name a place to
 * start from.
 */
#include "door/check/check_config.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "door/check/check_files.h"
#include "door/check/check_report.h"
#include "door/check/check_settings.h"
#include "platform/dos_file.h"
#include "platform/report_text.h"
#include "platform/text_reader.h"
#include "platform/visible_text.h"
#include "ports/proc_info.h"

namespace door {

using platform::Counted;
using platform::QuotedText;

std::string InstalledExampleNode(const std::string& program) {
  const std::string bin = DirectoryOf(program);
  // The size is tested before the compare because size() - 4 would wrap on a shorter path. For a
  // directory "/usr/bin" the last four characters match and "/usr" is left as the prefix.
  if (program.find('/') == std::string::npos || bin.size() < 4 ||
      bin.compare(bin.size() - 4, 4, "/bin") != 0)
    return "";
  const std::string node = bin.substr(0, bin.size() - 4) + "/share/doc/ringhold/example-node";
  struct stat st;
  if (stat((node + "/rv.cfg").c_str(), &st) != 0) return "";
  return node;
}

std::string ExampleNodeHint(const std::string& program) {
  const std::string node = InstalledExampleNode(program);
  if (!node.empty())
    return "a node starts from the example node: cp -r " + node + " NODE-DIRECTORY";
  return "a node starts from the example node: /usr/share/doc/ringhold/example-node from the "
         "package, /usr/local/share/doc/ringhold/example-node after cmake --install";
}

int CheckConfig(std::ostream& out, DeviceProbe& probe, bool ask_modem) {
  out << "ringhold --check in " << QuotedText(platform::CurrentDirectory()) << "\n";

  platform::TextReader file;
  const platform::IoStatus opened = file.Open("rv.cfg");
  if (!opened.ok()) {
    out << "\n  problem: rv.cfg cannot be opened (" << opened.Reason()
        << "): the door would abort at once\n";
    // The hint is for a name that does not exist; a file that is there but cannot be opened gets
    // the problem line alone.
    struct stat st;
    if (stat(platform::ResolveDosName("rv.cfg").c_str(), &st) != 0 && errno == ENOENT)
      out << "  " << ExampleNodeHint(ports::RunningProgram()) << "\n";
    out << "\nThe door would not work: 1 problem.\n";
    return 1;
  }
  verifier::VerifierSettings settings;
  LineReport lines;
  settings.LoadLines(file, &lines);
  file.Close();

  CheckReport report(out);
  ShowSettings(out, settings, lines);
  ShowLineFindings(report, lines);
  CheckValues(report, settings, lines);
  CheckFiles(report, settings);
  CheckDevice(report, probe, settings, ask_modem);

  out << "\n";
  if (report.problems == 0) {
    out << "The door would run";
  } else {
    out << "The door would not work: " << Counted(report.problems, "problem");
  }
  // Warnings leave the exit code at 0: one warning gives "The door would run (1 warning).", while
  // two problems and a warning end in "2 problems, 1 warning."
  if (report.warnings > 0)
    out << (report.problems == 0 ? " (" : ", ") << Counted(report.warnings, "warning")
        << (report.problems == 0 ? ")" : "");
  out << ".\n";
  return report.problems == 0 ? 0 : 1;
}

}  // namespace door
