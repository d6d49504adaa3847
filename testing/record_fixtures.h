// Test support: records whose host bytes are random, so a byte that moves
// or changes is caught.
#ifndef TESTING_RECORD_FIXTURES_H_
#define TESTING_RECORD_FIXTURES_H_

#include <cstdint>
#include <random>

namespace fakes {

template <typename Record>
Record RandomRecord(uint32_t seed) {
  std::mt19937 random(seed);
  Record record;
  for (uint8_t& byte : record.bytes()) byte = static_cast<uint8_t>(random());
  return record;
}

}  // namespace fakes

#endif  // TESTING_RECORD_FIXTURES_H_
