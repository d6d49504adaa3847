// The callback directory: the file of numbers that have been verified, one
// CallbackDirectoryRecord after another with no header. Opened by the
// duplicate check and held open until the record is appended or the run
// ends.
//
// Several nodes of one board may share the file. Each scan and each append
// holds an exclusive advisory lock (flock) on it, so a record is never read
// half-written and two appends at the same moment both land, one after the
// other. The lock is not held between the scan and the append: a callback
// takes minutes and other nodes must not wait for it.
#ifndef VERIFIER_CALLBACK_DIRECTORY_H_
#define VERIFIER_CALLBACK_DIRECTORY_H_

#include <cstdint>
#include <string>

#include "platform/dos_file.h"
#include "platform/io_status.h"
#include "verifier/callback_directory_record.h"

namespace verifier {

// The file itself is the run's: it is held open in a DosFile from the
// duplicate check on, and closed by Append or by the end of the run.
struct CallbackDirectory {
  // Tests whether the file exists, opens it into `file` for reading and
  // writing (created empty when missing) and leaves it open. `*found` tells
  // whether a record whose phone field equals `phone` (12 bytes, byte for
  // byte) is in it. A file that was missing is not scanned. A last record
  // cut short takes part when its phone field is whole. On failure `file`
  // is not open.
  static platform::IoStatus FindDuplicate(platform::DosFile& file, const std::string& file_name,
                                          const std::string& phone, bool* found);

  // Writes `record` as the record after the last one of the open `file`, at
  // the position AppendRecordNumber gives, and closes the file.
  static platform::IoStatus Append(platform::DosFile& file, const CallbackDirectoryRecord& record);

  // The record number (from 1) that an append to a file of `file_length`
  // bytes writes: the length divided by 58, rounded to the nearest whole
  // number with a half going to the even neighbour, plus one.
  static uint64_t AppendRecordNumber(uint64_t file_length);
};

}  // namespace verifier

#endif  // VERIFIER_CALLBACK_DIRECTORY_H_
