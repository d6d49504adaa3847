// The start-up's reading of the door file the host writes: exitinfo.bbs
// (DROPFILE not given, or EXITINFO.BBS) or DOOR.SYS (DROPFILE DOOR.SYS).
// Either fills the run's exchange record with the caller's name, phones,
// password and user record number, and the connection rate. Any other
// DROPFILE value ends the run with the ERR detail "DROPFILE": a typo must not
// fall back to another file.
#ifndef VERIFIER_DROP_FILE_H_
#define VERIFIER_DROP_FILE_H_

#include <cstdint>
#include <span>
#include <string>

#include "line/line_console.h"
#include "verifier/phase_endings.h"
#include "verifier/run_state.h"
#include "verifier/verifier_settings.h"

namespace verifier {

enum class DropFile { kExitInfo, kDoorSys, kUnknown };

// The accepted DROPFILE values, as a sysop writes them.
std::span<const char* const> DropFileNames();
// The file that the (upper-cased) DROPFILE value names.
DropFile DropFileFor(const VerifierSettings& settings);
// The ERR detail of a drop file that cannot be read: its name as the door
// looks it up.
std::string DropFileName(DropFile file);

// Ends the run with 1 and the ERR detail "DROPFILE" for a value that names
// neither file.
void CheckDropFileSetting(const VerifierSettings& settings, PhaseEndings& endings);
// Reads the drop file into the run's state, or ends the run with 1; the
// DROPFILE value is one that CheckDropFileSetting has let through, as the
// start-up checks it first. Sets
// the connection rate, the speed code and the expected password, and tells
// the console whether the caller is remote. A DOOR.SYS password no caller
// can type (over 15 characters) ends the run with 1 too, before the banner
// goes to the caller.
void ReadDropFile(const VerifierSettings& settings, RunState& state, line::LineConsole& console,
                  PhaseEndings& endings);
// The FOSSIL speed code for exitinfo.bbs's connection speed.
uint8_t SpeedCodeFor(int16_t baud_rate);
// The same rule for a rate in bit/s of any size (DOOR.SYS's 57600, 115200):
// above 38400 the code of 38400.
uint8_t SpeedCodeForRate(uint32_t speed);

}  // namespace verifier

#endif  // VERIFIER_DROP_FILE_H_
