#include "platform/block_writer.h"

#include <algorithm>
#include <cstring>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace platform {
namespace {

// A stream buffer that keeps each write it is given apart.
class WriteLog : public std::streambuf {
 public:
  std::vector<std::string> writes;
  std::string All() const {
    std::string all;
    for (const std::string& write : writes) all += write;
    return all;
  }

 protected:
  std::streamsize xsputn(const char* data, std::streamsize size) override {
    writes.emplace_back(data, static_cast<size_t>(size));
    return size;
  }
  int_type overflow(int_type c) override {
    if (c != traits_type::eof()) writes.emplace_back(1, traits_type::to_char_type(c));
    return c;
  }
};

TEST(BlockWriterTest, RowsReachTheStreamInOrderABlockAtATime) {
  WriteLog log;
  std::ostream out(&log);
  std::string expected;
  {
    BlockWriter writer(out);
    for (int row = 0; row < 20000; ++row) {
      const std::string text = "row " + std::to_string(row) + "\n";
      char* at = writer.Room();
      std::memcpy(at, text.data(), text.size());
      writer.End(at + text.size());
      writer.Append(row % 100 == 0 ? "appended\n" : "");
      expected += text + (row % 100 == 0 ? "appended\n" : "");
    }
    // Nothing is written while the block has room; what it holds at the
    // end is written when the writer ends.
    ASSERT_FALSE(log.writes.empty());
    EXPECT_LT(log.All().size(), expected.size());
  }
  EXPECT_EQ(log.All(), expected);
  // Each write but the last is of a block that had no room for a row more.
  for (size_t i = 0; i < log.writes.size(); ++i) {
    EXPECT_LE(log.writes[i].size(), BlockWriter::kBlockSize);
    if (i + 1 < log.writes.size()) {
      EXPECT_GT(log.writes[i].size(), BlockWriter::kBlockSize - BlockWriter::kRowRoom);
    }
  }
}

// A text longer than the block arrives whole, in writes no longer than one.
TEST(BlockWriterTest, ALongTextIsAppendedWhole) {
  WriteLog log;
  std::ostream out(&log);
  std::string text;
  for (size_t i = 0; text.size() < 3 * BlockWriter::kBlockSize + 77; ++i)
    text += std::to_string(i) + ",";
  {
    BlockWriter writer(out);
    writer.Append("head:");
    writer.Append(text);
    writer.Flush();
    EXPECT_EQ(log.All(), "head:" + text);
    writer.Flush();  // nothing more to write
  }
  EXPECT_EQ(log.All(), "head:" + text);
  for (const std::string& write : log.writes) EXPECT_LE(write.size(), BlockWriter::kBlockSize);
}

// A stream buffer that takes `room` bytes and no more, as a full disk
// does: a write past that is short.
class FullAfter : public std::streambuf {
 public:
  explicit FullAfter(size_t room) : room_(room) {}
  std::string taken;

 protected:
  std::streamsize xsputn(const char* data, std::streamsize size) override {
    const size_t put = std::min(static_cast<size_t>(size), room_ - taken.size());
    taken.append(data, put);
    return static_cast<std::streamsize>(put);
  }

 private:
  size_t room_;
};

TEST(BlockWriterTest, TellsWhenTheStreamFailed) {
  FullAfter sink(8);
  std::ostream out(&sink);
  BlockWriter writer(out);
  writer.Append("first:");
  writer.Flush();
  EXPECT_TRUE(writer.good());
  writer.Append("second");
  writer.Flush();  // two bytes of six go
  EXPECT_EQ(sink.taken, "first:se");
  EXPECT_FALSE(writer.good());
}

}  // namespace
}  // namespace platform
