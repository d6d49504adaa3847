#include "verifier/callback_directory.h"

#include <sys/file.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace verifier {

namespace {

using platform::DosFile;
using platform::IoStatus;

constexpr uint64_t kRecordSize = CallbackDirectoryRecord::kSize;
// Records read per scan step.
constexpr uint64_t kScanBlockRecords = 512;

// Holds an exclusive flock on a descriptor for its lifetime.
class ExclusiveLock {
 public:
  explicit ExclusiveLock(int fd) : fd_(fd) {
    int rc;
    do {
      rc = flock(fd_, LOCK_EX);
    } while (rc != 0 && errno == EINTR);
    status_ = rc == 0 ? IoStatus::Ok() : IoStatus::FromErrno(errno);
  }
  ~ExclusiveLock() {
    if (status_.ok()) flock(fd_, LOCK_UN);
  }
  ExclusiveLock(const ExclusiveLock&) = delete;
  ExclusiveLock& operator=(const ExclusiveLock&) = delete;

  const IoStatus& status() const { return status_; }

 private:
  int fd_;
  IoStatus status_;
};

IoStatus Scan(DosFile& file, const std::string& phone, bool* found) {
  ExclusiveLock lock(file.fd());
  if (!lock.status().ok()) return lock.status();
  uint64_t length = 0;
  IoStatus status = file.Size(&length);
  if (!status.ok()) return status;
  std::vector<uint8_t> block;
  for (uint64_t offset = 0; offset < length;) {
    uint64_t size = std::min(length - offset, kScanBlockRecords * kRecordSize);
    block.resize(size);
    status = file.ReadAt(offset, block.data(), size);
    if (!status.ok()) return status;
    for (uint64_t at = 0; at + CallbackDirectoryRecord::kPhoneSize <= size; at += kRecordSize) {
      if (std::memcmp(&block[at + CallbackDirectoryRecord::kPhoneOffset], phone.data(),
                      CallbackDirectoryRecord::kPhoneSize) == 0) {
        *found = true;
        return IoStatus::Ok();
      }
    }
    offset += size;
  }
  return IoStatus::Ok();
}

}  // namespace

uint64_t CallbackDirectory::AppendRecordNumber(uint64_t file_length) {
  uint64_t whole = file_length / kRecordSize;
  uint64_t rest = file_length % kRecordSize;
  if (rest * 2 > kRecordSize || (rest * 2 == kRecordSize && whole % 2 == 1)) ++whole;
  return whole + 1;
}

IoStatus CallbackDirectory::FindDuplicate(DosFile& file, const std::string& file_name,
                                          const std::string& phone, bool* found) {
  *found = false;
  if (file.is_open()) file.Close();
  bool existed = platform::DosFileOpens(file_name, DosFile::Mode::kRead);
  IoStatus status = file.Open(file_name, DosFile::Mode::kOpenOrCreate);
  if (!status.ok()) return status;
  if (!existed) return IoStatus::Ok();
  // The comparison is over exactly the 12 bytes of a phone field.
  std::string key = phone.substr(0, CallbackDirectoryRecord::kPhoneSize);
  key.resize(CallbackDirectoryRecord::kPhoneSize, '\0');
  status = Scan(file, key, found);
  if (!status.ok()) {
    *found = false;
    file.Close();
  }
  return status;
}

IoStatus CallbackDirectory::Append(DosFile& file, const CallbackDirectoryRecord& record) {
  if (!file.is_open()) return {platform::kInvalidHandle, EBADF};
  IoStatus status;
  {
    ExclusiveLock lock(file.fd());
    status = lock.status();
    uint64_t length = 0;
    if (status.ok()) status = file.Size(&length);
    if (status.ok()) {
      uint64_t offset = (AppendRecordNumber(length) - 1) * kRecordSize;
      status = file.WriteAt(offset, record.bytes().data(), record.bytes().size());
    }
    if (status.ok()) status = file.Sync();
  }
  IoStatus closed = file.Close();
  return status.ok() ? closed : status;
}

}  // namespace verifier
