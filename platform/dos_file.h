// Files addressed by DOS names on a case-sensitive file system, with errors
// in the DOS numbering of io_status.h.
#ifndef PLATFORM_DOS_FILE_H_
#define PLATFORM_DOS_FILE_H_

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/io_status.h"
#include "platform/unique_fd.h"

namespace platform {

// Finds the file a DOS name means. The last component of `name` matches the
// directory entry of exactly that name; failing that, the entry that equals
// it when the letters a to z are folded. When several entries fold to the
// same name and none is exact, the one that sorts first byte for byte wins,
// so the choice is the same on every run. With no match the name comes back
// unchanged, so that a create makes it as written and an open reports
// "file not found". Directory components are taken as written.
std::string ResolveDosName(const std::string& name);
// The same rule for one name `base` in the directory open as `dir_fd`, for
// a caller that holds a directory by its descriptor: the entry's name, or
// empty when no entry means it.
std::string ResolveDosNameAt(int dir_fd, const std::string& base);

// The directory a name without one is found in: the current directory as
// getcwd(3) gives it, or "." when it cannot be told (it has been removed,
// or a directory above it cannot be read).
std::string CurrentDirectory();

// The most a text file (rv.cfg, a goodbye file) may hold: it is read whole
// before anything is done with it, so a file or a device that gives more is
// refused instead.
constexpr uint64_t kMaxTextFileBytes = uint64_t{1} << 20;

// The mode a file made by this system gets, less the umask: the log and the
// callback directory hold callers' names and numbers, so others get nothing.
constexpr unsigned kCreatedFileMode = 0660;

// Where a file is opened. The files the door keeps in a place other users
// may share (the log and the callback directory) are opened with
// kSharedDirectory: in a sticky, world-writable directory (/tmp) a final
// symbolic link is not followed and an existing file that belongs to
// neither this user nor root is refused, as the kernel's protected_symlinks
// and protected_regular rules do, whatever the kernel is set to.
enum class FileGuard { kNone, kSharedDirectory };

// Opens `path` (a name already resolved) with open(2) `flags` (a file made
// gets kCreatedFileMode less the umask) and never waits: a FIFO, a socket, a
// directory or a block device (after symbolic links are followed) is
// refused, since reading or writing one could wait without end. A character
// device (/dev/null) is opened, and stays non-blocking: a read that would
// wait fails. Returns the descriptor, or none with the reason in `status`.
UniqueFd OpenWithoutWaiting(const std::string& path, int flags, FileGuard guard, IoStatus* status);

class DosFile {
 public:
  enum class Mode {
    kRead,          // existing file, read only
    kReadWrite,     // existing file, read and write; never creates
    kOpenOrCreate,  // read and write, created empty when missing
    kAppend,        // write at the end, created when missing
    kCreateNew,     // write at the end of a file made by this open; fails
                    // (errno EEXIST) when the name exists
  };

  DosFile() = default;
  DosFile(DosFile&& other) noexcept = default;
  DosFile& operator=(DosFile&& other) noexcept = default;

  // Opens the file named by the DOS name (see ResolveDosName), as
  // OpenWithoutWaiting does.
  IoStatus Open(const std::string& dos_name, Mode mode, FileGuard guard = FileGuard::kNone);
  bool is_open() const { return fd_.is_open(); }
  int fd() const { return fd_.get(); }
  // The path actually opened, after the name lookup.
  const std::string& path() const { return path_; }
  // The guard it was opened with.
  FileGuard guard() const { return guard_; }

  // Reads exactly `size` bytes at `offset`; fewer is kShortRead.
  IoStatus ReadAt(uint64_t offset, void* data, size_t size);
  // Writes exactly `size` bytes at `offset`; fewer (a full disk, a file size
  // limit) is kShortWrite.
  IoStatus WriteAt(uint64_t offset, const void* data, size_t size);
  // Writes all bytes at the end of the file in one write(2) of an O_APPEND
  // descriptor, so lines of concurrent writers never interleave.
  IoStatus Append(const void* data, size_t size);
  IoStatus Size(uint64_t* size) const;
  // Cuts the file to `size` bytes.
  IoStatus Truncate(uint64_t size);
  IoStatus Sync();
  // Closes the file, with the error close(2) reports (a deferred write
  // error); a file not closed so is closed when the DosFile ends.
  IoStatus Close();

 private:
  UniqueFd fd_;
  std::string path_;
  FileGuard guard_ = FileGuard::kNone;
};

// Tests whether a file can be opened in `mode` (and closes it again).
bool DosFileOpens(const std::string& dos_name, DosFile::Mode mode,
                  FileGuard guard = FileGuard::kNone);

// Whether the DOS name names a regular file, symbolic links followed; when
// it does not, `why` says what it is (or why it cannot be looked at).
bool NamesRegularFile(const std::string& dos_name, IoStatus* why);

// Reads the whole file into `contents`; a file or a device that gives more
// than kMaxTextFileBytes is refused (Refusal::kTooLarge). With
// `regular_only` a character device is refused too (Refusal::kCharacterDevice),
// for a file only a host writes.
IoStatus ReadWholeFile(const std::string& dos_name, std::string* contents,
                       bool regular_only = false);

// Whether two stat results are of one file: the same device and inode.
// How a program finds that a name no longer names the file it holds open
// (removed, or another file renamed over it).
bool SameFile(const struct stat& a, const struct stat& b);

// Replaces the file's contents with `data` so that a failure at any point
// leaves either the old file or the new one, never a part: the data goes to
// a new file beside the old one, is flushed, takes the old file's mode and
// group (and, run as root, its owner) and is renamed over it. A missing
// file is created with kCreatedFileMode less the umask.
IoStatus ReplaceFileContents(const std::string& dos_name, const void* data, size_t size);

}  // namespace platform

#endif  // PLATFORM_DOS_FILE_H_
