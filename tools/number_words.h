// Counts in the sysop's messages, with the noun in agreement: "1 record",
// "2 records", "0 bytes".
#ifndef TOOLS_NUMBER_WORDS_H_
#define TOOLS_NUMBER_WORDS_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace tools {

// `count` and `noun` (singular, taking a plain "s" in the plural).
std::string Counted(uint64_t count, std::string_view noun);

}  // namespace tools

#endif  // TOOLS_NUMBER_WORDS_H_
