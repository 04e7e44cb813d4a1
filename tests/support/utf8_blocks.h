// Conversions of UTF-8 to CP866 a chosen way, as the tests and the fuzz
// harness compare them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "textutil/charset.h"

namespace kelvor::testsupport {

// The characters ConvertUtf8Block puts the way `way` into `room`, and what
// it did into *block.
inline std::string Converted(textutil::utf8_ways::Way way, std::string_view utf8, bool more,
                             std::size_t room, textutil::Utf8Block* block) {
  std::string out(room, '\0');
  *block = textutil::utf8_ways::ConvertUtf8Block(way, utf8, more, out.data(), room);
  out.resize(block->Put);
  return out;
}

// The text converted block after block into `room` characters a block, as
// a text is read: what a block leaves waits for the next read, and the
// bytes from `cut` on come once fewer than 100 wait.
inline std::string ConvertedInBlocks(textutil::utf8_ways::Way way, std::string_view text,
                                     std::size_t cut, std::size_t room) {
  std::string pending(text.substr(0, cut)), blocks;
  for (bool more = true; more || !pending.empty();) {
    if (more && pending.size() < 100) {
      pending += text.substr(cut);
      more = false;
    }
    textutil::Utf8Block block;
    blocks += Converted(way, pending, more, room, &block);
    pending.erase(0, block.Taken);
    if (block.Put == 0 && !more) break;
  }
  return blocks;
}

}  // namespace kelvor::testsupport
