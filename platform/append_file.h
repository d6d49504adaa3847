// Appending to a text file that several processes share (the activity log
// of a multi-node board), so that each addition is there whole or not at
// all, whatever the others do and whatever fails:
// - Each addition is one write of an O_APPEND descriptor under an exclusive
//   lock, so no two additions interleave.
// - A write that stops part-way (a full disk, a file size limit, an I/O
//   error) is undone: the file is cut back to where the addition began, so no
//   partial line is left.
// - A file that does not exist yet is made with `new_file_prefix` (the
//   log's header block) and the text already in it, under a temporary name
//   that is then linked to the real one; so the prefix is written by exactly
//   one writer, comes first, and nobody ever sees the file without it. Where
//   the file system has no hard links the file is created exclusively
//   instead.
#ifndef PLATFORM_APPEND_FILE_H_
#define PLATFORM_APPEND_FILE_H_

#include <string>
#include <string_view>

#include "platform/dos_file.h"
#include "platform/io_status.h"

namespace platform {

// Appends `text` to the file named by `dos_name` (see ResolveDosName),
// opened as OpenWithoutWaiting does with `guard`; a missing file is created
// holding `new_file_prefix` and then `text`. `created`, when given, tells
// whether this call made the file. A lock that another program holds for
// kLockWaitSeconds fails the addition (file_lock.h).
IoStatus AppendWhole(const std::string& dos_name, std::string_view new_file_prefix,
                     std::string_view text, FileGuard guard = FileGuard::kNone,
                     bool* created = nullptr);

}  // namespace platform

#endif  // PLATFORM_APPEND_FILE_H_
