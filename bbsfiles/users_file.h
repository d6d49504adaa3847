// users.bbs: the host's user file, 158-byte records back to back, read and
// changed one record at a time in place.
#ifndef BBSFILES_USERS_FILE_H_
#define BBSFILES_USERS_FILE_H_

#include <cstdint>
#include <string>

#include "bbsfiles/user_record.h"
#include "platform/dos_file.h"
#include "platform/io_status.h"

namespace bbsfiles {

class UsersFile {
 public:
  // Opens an existing file for reading and writing, at record 0; never
  // creates one.
  platform::IoStatus Open(const std::string& name);
  // Whether the position equals the file's length. The length is asked of
  // the system only once the position reaches the length last seen, so a
  // scan asks once rather than once per record: on Linux a size query
  // between two writes makes the second one update the file's times again,
  // which costs more than the write. A file that shrinks under a scan shows
  // as a short read instead.
  platform::IoStatus AtEnd(bool* at_end);
  // Reads the record at the position and moves past it; fewer than 158
  // bytes left is kShortRead.
  platform::IoStatus ReadNext(UserRecord* record);
  // Moves to byte 158 x record_number; beyond the end is no error by itself.
  // The host numbers records in 16 bits; a scan of a bigger file counts on.
  platform::IoStatus Seek(uint32_t record_number);
  // Writes the record at the position and moves past it.
  platform::IoStatus WriteRecord(const UserRecord& record);
  platform::IoStatus Close();

  uint64_t position() const { return position_; }

 private:
  platform::DosFile file_;
  uint64_t position_ = 0;
  bool size_known_ = false;
  uint64_t known_size_ = 0;
};

}  // namespace bbsfiles

#endif  // BBSFILES_USERS_FILE_H_
