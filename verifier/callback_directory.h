// The callback directory: the file of numbers that have been verified, one
// CallbackDirectoryRecord after another with no header. Opened by the
// duplicate check and held open until the record is appended or the run
// ends.
//
// Several nodes of one board may share the file. Each scan and each append
// holds an exclusive advisory lock (flock) on it, so a record is never read
// half-written and two appends at the same moment both land, one after the
// other; a lock that another program holds for platform::kLockWaitSeconds
// fails the scan or the append. The lock is not held between the scan and
// the append: a callback takes minutes and other nodes must not wait for
// it. So two nodes that validate two accounts on one number at the same
// moment both pass the duplicate check, and both append: each caller's
// record goes in whole, where the file's length puts it, and the number is
// then on record twice, once per account. An append that fails part-way (a
// full disk) is cut back off, so the file never ends in half a record.
//
// The door opens the file with platform::FileGuard::kSharedDirectory: in a
// sticky, world-writable directory no final symbolic link is followed and
// another user's file is refused. A new file gets mode 0660 less the umask.
//
// A rewrite (ringhold-dir's removal of records) writes the records that
// stay, byte for byte, to a new file beside the old one and renames it over
// the old one while it holds the lock on the old one, so a crash or a full
// disk leaves the old file whole. A run that opened the old file before
// that notices, once it holds the lock, that its file is no longer the one
// its path names, and goes on with the new one: an append is never lost in
// a file nobody reads.
#ifndef VERIFIER_CALLBACK_DIRECTORY_H_
#define VERIFIER_CALLBACK_DIRECTORY_H_

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_file.h"
#include "platform/file_lock.h"
#include "platform/io_status.h"
#include "verifier/callback_directory_record.h"

namespace verifier {

// The exclusive lock on the directory file that every writer holds: flock,
// the kind a sysop takes with flock(1).
class DirectoryLock {
 public:
  // Locks the open `file`, first making sure that it is still the file its
  // path names; when it was replaced (or removed) the path is opened again
  // in `reopen` mode and that file is locked instead.
  platform::IoStatus Acquire(platform::DosFile& file, platform::DosFile::Mode reopen) {
    return lock_.Follow(file, platform::LockKind::kFlock, reopen);
  }
  void Release() { lock_.Release(); }

 private:
  platform::FileLock lock_;
};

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

// A directory file as read: its whole records, in order (record n is
// records[n - 1]), and the bytes after the last whole record.
struct DirectoryContents {
  std::vector<CallbackDirectoryRecord> records;
  std::string tail;
};

// Splits a file's bytes into records and tail.
DirectoryContents SplitDirectory(std::string_view bytes);
// The file's bytes again: the records, then the tail.
std::string JoinDirectory(const DirectoryContents& contents);

// The file read as a stream under the directory's lock, a block of records
// at a time, so that what is held is the same whatever the file's size. The
// lock is held from Open until the reader is destroyed; the records are
// those the file held when it was opened.
class DirectoryReader {
 public:
  // Records a block holds.
  static constexpr size_t kBlockRecords = 1024;

  // Opens the file `name` for reading and takes, under the directory's
  // lock, the whole records it holds then: those are what Next reads, the
  // lock let go again. On failure `error` names the file (as
  // platform::VisibleText shows it) and tells why.
  bool Open(const std::string& name, std::string* error);
  // The whole records, and the bytes after the last one.
  uint64_t record_count() const { return size_ / CallbackDirectoryRecord::kSize; }
  uint64_t tail_size() const { return size_ % CallbackDirectoryRecord::kSize; }

  // The next records in file order (at most kBlockRecords), valid until the
  // next call; none after the last. A read that fails, the file cut short
  // under the reader included, returns false and `error` names the file
  // and tells why.
  bool Next(std::span<const CallbackDirectoryRecord>* records, std::string* error);
  // Back to the first record, for a second pass.
  void Rewind() { offset_ = 0; }

 private:
  std::string name_;
  platform::DosFile file_;
  uint64_t size_ = 0;
  uint64_t offset_ = 0;
  std::vector<CallbackDirectoryRecord> block_;
};

// The whole file read and written anew under the directory's lock, which is
// held from Open until the rewrite is destroyed.
class DirectoryRewrite {
 public:
  // Opens the file `name` for reading and writing, locks it and reads it.
  // On failure `error` names the file (as platform::VisibleText shows it)
  // and tells why.
  bool Open(const std::string& name, std::string* error);
  const DirectoryContents& contents() const { return contents_; }
  // The path opened, after the name lookup.
  const std::string& path() const { return file_.path(); }
  // Puts `kept` in place of the file's contents (see above). On failure the
  // file is unchanged and `error` tells why.
  bool Replace(const DirectoryContents& kept, std::string* error);

 private:
  std::string name_;
  platform::DosFile file_;
  DirectoryLock lock_;
  DirectoryContents contents_;
};

}  // namespace verifier

#endif  // VERIFIER_CALLBACK_DIRECTORY_H_
