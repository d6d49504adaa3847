// Fuzz support: takes typed values off the front of a fuzzer's input, so a
// target can turn arbitrary bytes into a structured case. Once the input is
// used up every value comes back as zero or empty, so a target never reads
// past it.
#ifndef TESTS_FUZZ_FUZZ_INPUT_H_
#define TESTS_FUZZ_FUZZ_INPUT_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz {

class FuzzInput {
 public:
  FuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  bool empty() const { return pos_ >= size_; }
  size_t left() const { return size_ - pos_; }

  uint8_t Byte() { return empty() ? 0 : data_[pos_++]; }
  bool Bool() { return (Byte() & 1) != 0; }
  uint16_t U16() {
    const uint16_t low = Byte();
    return static_cast<uint16_t>(low | (Byte() << 8));
  }
  // A value from `low` to `high`, both included.
  int Range(int low, int high) {
    const uint32_t span = static_cast<uint32_t>(high - low) + 1;
    return low + static_cast<int>(U16() % span);
  }
  // Up to `max` bytes: a length byte, then that many bytes.
  std::string Bytes(size_t max) {
    size_t length = Byte();
    if (length > max) length %= max + 1;
    if (length > left()) length = left();
    std::string out(reinterpret_cast<const char*>(data_ + pos_), length);
    pos_ += length;
    return out;
  }
  // Everything that is left.
  std::string Rest() {
    std::string out(reinterpret_cast<const char*>(data_ + pos_), left());
    pos_ = size_;
    return out;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

}  // namespace fuzz

#endif  // TESTS_FUZZ_FUZZ_INPUT_H_
