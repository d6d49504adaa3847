/*
 * Copies long text in kRowRoom pieces, as Room() promises no more; 2500 bytes take three.
 */
#include "platform/block_writer.h"

namespace platform {

void BlockWriter::AppendLong(std::string_view text) {
  for (size_t at = 0; at < text.size();) {
    const size_t part = std::min(text.size() - at, kRowRoom);
    End(std::copy_n(text.data() + at, part, Room()));
    at += part;
  }
}

}  // namespace platform
