// ringhold --check: the door file the node's DROPFILE setting names, and
// what the door would take from it now. Nothing is created or changed.
#ifndef DOOR_CHECK_CHECK_DROP_FILE_H_
#define DOOR_CHECK_CHECK_DROP_FILE_H_

#include <string>
#include <vector>

#include "verifier/verifier_settings.h"

namespace door {

struct DropFileFinding {
  enum class Kind { kNote, kWarning, kProblem };
  Kind kind;
  std::string text;
};

// Which drop file the door reads, the caller found in it, every cut the
// door would make and every refusal; a password that is empty (or only zero
// bytes) is a warning, since anyone who answers the callback would be
// validated. Looks at the current directory.
std::vector<DropFileFinding> CheckDropFile(const verifier::VerifierSettings& settings);

}  // namespace door

#endif  // DOOR_CHECK_CHECK_DROP_FILE_H_
