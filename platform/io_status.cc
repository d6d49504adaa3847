#include "platform/io_status.h"

#include <cerrno>
#include <cstring>

namespace platform {

std::string IoStatus::Reason() const {
  if (code == kIoOk) return "no error";
  if (sys_errno != 0) return std::strerror(sys_errno);
  if (code == kShortRead) return "read short of a whole record";
  if (code == kShortWrite) return "short write (disk full?)";
  return "I/O error " + std::to_string(code);
}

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
      code = writing ? kWriteFault : kReadFault;
      break;
    default:
      code = kGeneralFailure;
      break;
  }
  return {code, err};
}

}  // namespace platform
