// Output gathered in a block of its own and written to a stream a block at
// a time, for the sysop tools' long listings: a row is made in place, with
// no allocation and no write of its own.
#ifndef PLATFORM_BLOCK_WRITER_H_
#define PLATFORM_BLOCK_WRITER_H_

#include <algorithm>
#include <cstddef>
#include <memory>
#include <ostream>
#include <string_view>

namespace platform {

class BlockWriter {
 public:
  static constexpr size_t kBlockSize = 64 * 1024;
  // The room Room() gives: a row of a listing fits in it.
  static constexpr size_t kRowRoom = 1024;

  explicit BlockWriter(std::ostream& out) : out_(out), block_(new char[kBlockSize]) {}
  // Writes what is left.
  ~BlockWriter() { Flush(); }
  BlockWriter(const BlockWriter&) = delete;
  BlockWriter& operator=(const BlockWriter&) = delete;

  // Room for kRowRoom bytes at the end of the block, which is written out
  // first when it has less; End() says where what was put there ends.
  char* Room() {
    if (kBlockSize - used_ < kRowRoom) Flush();
    return block_.get() + used_;
  }
  void End(const char* end) { used_ = static_cast<size_t>(end - block_.get()); }
  // `text`, of any length, after what the block holds.
  void Append(std::string_view text) {
    if (text.size() > kRowRoom) return AppendLong(text);
    End(std::copy(text.begin(), text.end(), Room()));
  }
  // Writes what the block holds to the stream.
  void Flush() {
    if (used_ > 0) out_.write(block_.get(), static_cast<std::streamsize>(used_));
    used_ = 0;
  }
  // Whether the stream has taken every write so far.
  bool good() const { return out_.good(); }

 private:
  void AppendLong(std::string_view text);

  std::ostream& out_;
  std::unique_ptr<char[]> block_;
  size_t used_ = 0;
};

}  // namespace platform

#endif  // PLATFORM_BLOCK_WRITER_H_
