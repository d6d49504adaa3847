// Outcome of a file operation, in the numbering a DOS program reports its
// I/O errors with: the DOS error code, 100 for a read short of a record,
// 101 for a short write, 150 + the critical-error number for a medium fault.
#ifndef PLATFORM_IO_STATUS_H_
#define PLATFORM_IO_STATUS_H_

#include <string>

namespace platform {

enum IoCode : int {
  kIoOk = 0,
  kInvalidFunction = 1,
  kFileNotFound = 2,
  kPathNotFound = 3,
  kTooManyOpenFiles = 4,
  kAccessDenied = 5,
  kInvalidHandle = 6,
  kInvalidAccessCode = 12,
  kSeekError = 25,
  kLockViolation = 33,
  kShortRead = 100,
  kShortWrite = 101,
  kCriticalBase = 150,
  kWriteProtected = kCriticalBase + 0,
  kDriveNotReady = kCriticalBase + 2,
  kWriteFault = kCriticalBase + 10,
  kReadFault = kCriticalBase + 11,
  kGeneralFailure = kCriticalBase + 12,
};

// Why a file was refused that the system itself would have opened or read:
// its type, its size, its place, or a lock another program would not give up.
enum class Refusal : unsigned char {
  kNone,
  kFifo,  // a named pipe: opening or reading it could wait for ever
  kSocket,
  kDirectory,
  kBlockDevice,
  kCharacterDevice,  // where only a regular file will do
  kTooLarge,         // a text file beyond kMaxTextFileBytes
  kWouldBlock,       // a device with nothing to give now
  kForeignOwner,     // in a shared (sticky, world-writable) directory
  kSharedSymlink,    // a symbolic link in a shared directory
  kLockTimeout,      // locked by another program for kLockWaitSeconds
  kKeptReplaced,     // replaced by another program, again and again, for kLockWaitSeconds
  kStopped,          // a stop signal ended the wait for a lock
};

struct IoStatus {
  int code = kIoOk;
  int sys_errno = 0;  // the POSIX error behind the code, 0 for short transfers
  Refusal refusal = Refusal::kNone;

  bool ok() const { return code == kIoOk; }
  // A sysop-readable reason: strerror of the POSIX error, or the short transfer.
  std::string Reason() const;

  static IoStatus Ok() { return {}; }
  static IoStatus Short(int code) { return {code, 0}; }
  static IoStatus Refused(Refusal why);
  // Maps a POSIX errno to the DOS numbering. `writing` tells a write fault
  // from a read fault for EIO.
  static IoStatus FromErrno(int err, bool writing = false);
};

}  // namespace platform

#endif  // PLATFORM_IO_STATUS_H_
