/*
 * Chooses the file a sysop tool works on: a name from the command line wins, else the setting
 * picked by a member pointer is read from rv.cfg.
 */
#include "tools/node_settings.h"

#include "platform/io_status.h"
#include "platform/text_reader.h"

namespace tools {

bool FileOfSetting(const std::string& given, std::string verifier::VerifierSettings::*field,
                   const std::string& how_to_name, std::string* name, std::string* error) {
  // Settled before rv.cfg is opened, so a named file works without one.
  if (!given.empty()) {
    *name = given;
    return true;
  }
  const std::string key = verifier::SettingName(field);
  platform::TextReader config;
  const platform::IoStatus status = config.Open("rv.cfg");
  if (!status.ok()) {
    *error = "no rv.cfg here to take " + key + " from (" + status.Reason() + "); " + how_to_name;
    return false;
  }
  verifier::VerifierSettings settings;
  settings.LoadLines(config);
  if ((settings.*field).empty()) {
    *error = "rv.cfg sets no " + key + "; " + how_to_name;
    return false;
  }
  *name = settings.*field;
  return true;
}

}  // namespace tools
