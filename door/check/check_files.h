// ringhold --check: the files of the node's settings: whether the door can
// read its goodbye files and write its log and its callback directory,
// found without creating or changing any of them.
#ifndef DOOR_CHECK_CHECK_FILES_H_
#define DOOR_CHECK_CHECK_FILES_H_

#include <string>

#include "door/check/check_report.h"
#include "verifier/verifier_settings.h"

namespace door {

// The directory part of a path, "." for a bare name.
std::string DirectoryOf(const std::string& path);

// "Files:": the drop file, the goodbye files, the log and the callback
// directory, and whether the log and the directory are one file.
void CheckFiles(CheckReport& report, const verifier::VerifierSettings& settings);

}  // namespace door

#endif  // DOOR_CHECK_CHECK_FILES_H_
