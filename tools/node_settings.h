// The node's settings as the sysop tools take them: from rv.cfg in the
// current directory, read as the door reads it.
#ifndef TOOLS_NODE_SETTINGS_H_
#define TOOLS_NODE_SETTINGS_H_

#include <string>

#include "verifier/verifier_settings.h"

namespace tools {

// The file a tool works on: `given` when the command line names one, else
// the file that `field` of ./rv.cfg names. When there is none, `error` says
// why and ends with `how_to_name`, which tells how to name the file.
bool FileOfSetting(const std::string& given, std::string verifier::VerifierSettings::*field,
                   const std::string& how_to_name, std::string* name, std::string* error);

}  // namespace tools

#endif  // TOOLS_NODE_SETTINGS_H_
