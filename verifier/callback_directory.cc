#include "verifier/callback_directory.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/visible_text.h"

namespace verifier {

namespace {

using platform::DosFile;
using platform::IoStatus;

constexpr uint64_t kRecordSize = CallbackDirectoryRecord::kSize;
// Records read per scan step.
constexpr uint64_t kScanBlockRecords = 512;

// The scan itself; the caller holds the lock.
IoStatus ScanLocked(DosFile& file, const std::string& phone, bool* found) {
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

IoStatus Scan(DosFile& file, const std::string& phone, bool* found) {
  DirectoryLock lock;
  IoStatus locked = lock.Acquire(file, DosFile::Mode::kOpenOrCreate);
  if (!locked.ok()) return locked;
  return ScanLocked(file, phone, found);
}

// Opens the file in `mode` and takes the directory's lock on it (held as
// long as `lock` lives).
bool OpenLocked(const std::string& name, DosFile::Mode mode, DosFile* file, DirectoryLock* lock,
                std::string* error) {
  IoStatus status = file->Open(name, mode);
  if (!status.ok()) {
    *error = platform::VisibleText(name) + ": cannot be opened" +
             (mode == DosFile::Mode::kRead ? "" : " for writing") + ": " + status.Reason();
    return false;
  }
  status = lock->Acquire(*file, mode);
  if (!status.ok()) {
    *error = platform::VisibleText(name) + ": cannot be locked: " + status.Reason();
    return false;
  }
  return true;
}

std::string ReadFailure(const std::string& name, const IoStatus& status) {
  return platform::VisibleText(name) + ": cannot be read: " + status.Reason();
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
  const platform::FileGuard guard = platform::FileGuard::kSharedDirectory;
  bool existed = platform::DosFileOpens(file_name, DosFile::Mode::kRead, guard);
  IoStatus status = file.Open(file_name, DosFile::Mode::kOpenOrCreate, guard);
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

DirectoryContents SplitDirectory(std::string_view bytes) {
  DirectoryContents contents;
  contents.records.reserve(bytes.size() / kRecordSize);
  size_t at = 0;
  for (; at + kRecordSize <= bytes.size(); at += kRecordSize) {
    CallbackDirectoryRecord record;
    std::memcpy(record.bytes().data(), bytes.data() + at, kRecordSize);
    contents.records.push_back(record);
  }
  contents.tail = std::string(bytes.substr(at));
  return contents;
}

std::string JoinDirectory(const DirectoryContents& contents) {
  std::string bytes;
  bytes.reserve(contents.records.size() * kRecordSize + contents.tail.size());
  for (const CallbackDirectoryRecord& record : contents.records)
    bytes.append(reinterpret_cast<const char*>(record.bytes().data()), kRecordSize);
  bytes += contents.tail;
  return bytes;
}

bool DirectoryReader::Open(const std::string& name, std::string* error) {
  name_ = name;
  DirectoryLock lock;
  if (!OpenLocked(name, DosFile::Mode::kRead, &file_, &lock, error)) return false;
  const IoStatus status = file_.Size(&size_);
  if (!status.ok()) {
    *error = ReadFailure(name, status);
    return false;
  }
  // The whole records to read are known now, and none of them changes
  // after the lock is let go: a door appends past them, and a removal
  // renames a new file over the path, leaving this one as it is. A listing
  // read at a pager's pace must not keep a caller's door waiting.
  lock.Release();
  block_.resize(kBlockRecords);
  return true;
}

bool DirectoryReader::Next(std::span<const CallbackDirectoryRecord>* records, std::string* error) {
  const uint64_t end = record_count() * kRecordSize;
  const size_t count =
      static_cast<size_t>(std::min<uint64_t>(kBlockRecords, (end - offset_) / kRecordSize));
  *records = {block_.data(), count};
  if (count == 0) return true;
  const IoStatus status = file_.ReadAt(offset_, block_.data(), count * kRecordSize);
  if (!status.ok()) {
    *error = ReadFailure(name_, status);
    *records = {};
    return false;
  }
  offset_ += count * kRecordSize;
  return true;
}

bool DirectoryRewrite::Open(const std::string& name, std::string* error) {
  name_ = name;
  if (!OpenLocked(name, DosFile::Mode::kReadWrite, &file_, &lock_, error)) return false;
  uint64_t size = 0;
  IoStatus status = file_.Size(&size);
  std::string bytes(size, '\0');
  if (status.ok() && size > 0) status = file_.ReadAt(0, bytes.data(), size);
  if (!status.ok()) {
    *error = ReadFailure(name, status);
    return false;
  }
  contents_ = SplitDirectory(bytes);
  return true;
}

bool DirectoryRewrite::Replace(const DirectoryContents& kept, std::string* error) {
  const std::string data = JoinDirectory(kept);
  const IoStatus status = platform::ReplaceFileContents(file_.path(), data.data(), data.size());
  if (status.ok()) return true;
  *error = platform::VisibleText(name_) + ": the new file could not be written (" +
           status.Reason() + "); the old one is unchanged";
  return false;
}

IoStatus CallbackDirectory::Append(DosFile& file, const CallbackDirectoryRecord& record) {
  if (!file.is_open()) return {platform::kInvalidHandle, EBADF};
  IoStatus status;
  {
    DirectoryLock lock;
    status = lock.Acquire(file, DosFile::Mode::kOpenOrCreate);
    uint64_t length = 0;
    // The caller's record goes in whole, also when another node registered
    // the same number since this run's duplicate check (two accounts
    // validated on one number at the same moment): both accounts were
    // validated, and each must be on record with its name and user record
    // number.
    if (status.ok()) status = file.Size(&length);
    if (status.ok()) {
      uint64_t offset = (AppendRecordNumber(length) - 1) * kRecordSize;
      status = file.WriteAt(offset, record.bytes().data(), record.bytes().size());
      // A write cut short (a full disk) would leave half a record at the
      // end: the file goes back to its length before. Under the lock no
      // other node has written meanwhile.
      uint64_t now = 0;
      if (!status.ok() && file.Size(&now).ok() && now > length &&
          ftruncate(file.fd(), static_cast<off_t>(length)) != 0) {
        // The write's own error is reported below.
      }
    }
    if (status.ok()) status = file.Sync();
  }
  IoStatus closed = file.Close();
  return status.ok() ? closed : status;
}

}  // namespace verifier
