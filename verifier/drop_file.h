// Start-up steps 9 to 11 for the door file the host writes: exitinfo.bbs
// (DROPFILE not given, or EXITINFO.BBS) or DOOR.SYS (DROPFILE DOOR.SYS).
// Either fills the run's exchange record with the caller's name, phones,
// password and user record number, and the connection rate. Any other
// DROPFILE value ends the run with the ERR detail "DROPFILE": a typo must not
// fall back to another file.
#ifndef VERIFIER_DROP_FILE_H_
#define VERIFIER_DROP_FILE_H_

#include <span>
#include <string>

#include "verifier/verifier_settings.h"

namespace verifier {

class Verifier;

enum class DropFile { kExitInfo, kDoorSys, kUnknown };

// The accepted DROPFILE values, as a sysop writes them.
std::span<const char* const> DropFileNames();
// The file that the (upper-cased) DROPFILE value names.
DropFile DropFileFor(const VerifierSettings& settings);
// The ERR detail of a drop file that cannot be read: its name as the door
// looks it up.
std::string DropFileName(DropFile file);

// Steps 9 to 11: reads the drop file, or ends the run with 1; sets the
// connection rate, the speed code and the expected password. A DOOR.SYS
// password no caller can type (over 15 characters) ends the run with 1 too,
// before the banner goes to the caller.
void ReadDropFile(Verifier& run);

}  // namespace verifier

#endif  // VERIFIER_DROP_FILE_H_
