/*
 * Turns POSIX errors and refusals into DOS-style status codes, and puts a failed status into
 * words. FromErrno and Refused build a status; Reason reads it later, looking at the refusal
 * first, then the errno, then the bare code. Several causes share one code, so the errno and the
 * refusal travel with it to keep the detail that the number loses.
 */
#include "platform/io_status.h"

#include <cerrno>
#include <cstring>

#include "platform/dos_file.h"
#include "platform/file_lock.h"

namespace platform {

namespace {

// Gives only the fixed texts. A nullptr tells Reason to go on to the errno and the code; the
// refusals whose text needs a number have been answered there before this is called.
const char* RefusalReason(Refusal why) {
  switch (why) {
    case Refusal::kNone:
      break;
    case Refusal::kFifo:
      return "it is a FIFO (named pipe), not a regular file";
    case Refusal::kSocket:
      return "it is a socket, not a regular file";
    case Refusal::kDirectory:
      return "it is a directory, not a regular file";
    case Refusal::kBlockDevice:
      return "it is a block device, not a regular file";
    case Refusal::kCharacterDevice:
      return "it is a character device, not a regular file";
    case Refusal::kWouldBlock:
      return "the device has nothing to read now, and a read would wait";
    case Refusal::kForeignOwner:
      return "it belongs to neither this user nor root, in a shared (sticky, world-writable) "
             "directory";
    case Refusal::kSharedSymlink:
      return "it is a symbolic link in a shared (sticky, world-writable) directory, which is not "
             "followed";
    case Refusal::kStopped:
      return "a stop signal came while waiting for its lock";
    case Refusal::kTooLarge:
    case Refusal::kLockTimeout:
    case Refusal::kKeptReplaced:
      break;  // composed below, with their bounds
  }
  return nullptr;
}

}  // namespace

IoStatus IoStatus::Refused(Refusal why) {
  switch (why) {
    case Refusal::kNone:
      return Ok();
    case Refusal::kWouldBlock:
      // EAGAIN passed through FromErrno would end as kGeneralFailure (162); refused here, the same
      // condition counts as a read fault (161).
      return {kReadFault, EAGAIN, why};
    case Refusal::kLockTimeout:
    case Refusal::kKeptReplaced:
      return {kLockViolation, 0, why};
    case Refusal::kDirectory:
      return {kAccessDenied, EISDIR, why};
    default:
      return {kAccessDenied, 0, why};
  }
}

std::string IoStatus::Reason() const {
  if (code == kIoOk) return "no error";
  if (refusal == Refusal::kTooLarge)
    return "it holds more than " + std::to_string(kMaxTextFileBytes) +
           " bytes (1 MiB), the most a text file may hold";
  if (refusal == Refusal::kLockTimeout)
    return "another program has held a lock on it for " + std::to_string(kLockWaitSeconds) +
           " seconds";
  if (refusal == Refusal::kKeptReplaced)
    return "another program kept replacing it for " + std::to_string(kLockWaitSeconds) +
           " seconds, so it could not be locked";
  // Must come before the errno: a refused directory carries EISDIR, and strerror's general text
  // would otherwise hide the specific reason.
  if (const char* reason = RefusalReason(refusal)) return reason;
  if (sys_errno != 0) return std::strerror(sys_errno);
  if (code == kShortRead) return "read short of a whole record";
  if (code == kShortWrite) return "short write (disk full?)";
  return "I/O error " + std::to_string(code);
}

// The errno is kept beside the code: ENOSPC gives {101, ENOSPC}, so Reason prints the system's
// text, and its own short-write wording is left for a status whose errno is 0.
IoStatus IoStatus::FromErrno(int err, bool writing) {
  int code;
  switch (err) {
    case 0:
      return Ok();
    case ENOENT:
      code = kFileNotFound;
      break;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      code = kPathNotFound;
      break;
    case EMFILE:
    case ENFILE:
      code = kTooManyOpenFiles;
      break;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ETXTBSY:
    case EEXIST:
    case EBUSY:
      code = kAccessDenied;
      break;
    case EBADF:
      code = kInvalidHandle;
      break;
    case EINVAL:
    case ESPIPE:
      code = kSeekError;
      break;
    case EROFS:
      code = kWriteProtected;
      break;
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM:
      code = kDriveNotReady;
      break;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      code = kShortWrite;
      break;
    case EIO:
      // EIO becomes 160 when writing and 161 when reading; a caller that leaves `writing` out gets
      // the read fault.
      code = writing ? kWriteFault : kReadFault;
      break;
    default:
      code = kGeneralFailure;
      break;
  }
  return {code, err};
}

}  // namespace platform
