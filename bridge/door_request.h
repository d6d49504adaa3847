// The two files through which the DOS side of a node asks for the door and
// learns how it ended. Both lie in the node's directory under 8.3 names that
// a DOS program can write, in any letter case:
//
//   RINGHOLD.REQ  written by RHWAIT.COM: one line, the request's token, 1 to
//                 16 letters and digits (RHWAIT writes 8 hexadecimal digits).
//   RINGHOLD.RES  written by ringhold-bridge: the token, a blank, the door's
//                 exit code in decimal, CR LF; then one line saying what
//                 happened, CR LF, its control bytes written \xHH
//                 (platform::ConsoleText), so that it stays one line and
//                 nothing in it drives the DOS side's screen.
//
// The token only pairs a result with its request, so that a waiting DOS side
// never takes another request's result for its own. Nothing of a request is
// ever used as a file name, a path or a command.
#ifndef BRIDGE_DOOR_REQUEST_H_
#define BRIDGE_DOOR_REQUEST_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "bridge/node_directory.h"

namespace bridge {

inline constexpr char kRequestName[] = "RINGHOLD.REQ";
inline constexpr char kResultName[] = "RINGHOLD.RES";
inline constexpr size_t kMaxTokenLength = 16;
// A request is one short line; anything longer is not one.
inline constexpr size_t kMaxRequestSize = 256;
// The token of a result whose request held none.
inline constexpr char kNoToken[] = "-";

// Whether a directory entry is the request file (letters a to z folded).
bool IsRequestName(std::string_view name);

// The token of a request file's contents: the first line, blanks around it
// dropped. False when that is not 1 to 16 letters and digits.
bool ParseRequestToken(std::string_view contents, std::string* token);

// The result file's contents.
std::string FormatResult(const std::string& token, int code, const std::string& what);

enum class Taken {
  kTaken,    // `contents` holds the request; the file is removed
  kGone,     // there is no such file (already taken)
  kRefused,  // not a request that can be read; `why` says so; removed
};

// Takes the request `name` from the directory: reads it (a plain file, never through
// a symbolic link, at most kMaxRequestSize bytes) and removes it, so that
// each request is acted on once.
Taken TakeRequest(const NodeDirectory& dir, const std::string& name, std::string* contents,
                  std::string* why);

// Writes the result into the directory for the request that was named
// `request_name`: under the same letter case, through a new file renamed
// into place, so that a DOS side never reads half a result and a symbolic
// link at the name is replaced, not followed. Entries that differ from the
// name only in letter case (a stale result a DOS side could mistake for
// this one) are removed first.
bool WriteResult(const NodeDirectory& dir, const std::string& request_name, const std::string& text,
                 std::string* why);

}  // namespace bridge

#endif  // BRIDGE_DOOR_REQUEST_H_
