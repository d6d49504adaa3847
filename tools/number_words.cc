/*
 * Joins a count to its noun, adding "s" unless it is 1.
 */
#include "tools/number_words.h"

namespace tools {

std::string Counted(uint64_t count, std::string_view noun) {
  std::string text = std::to_string(count) + " ";
  text += noun;
  if (count != 1) text += 's';
  return text;
}

}  // namespace tools
