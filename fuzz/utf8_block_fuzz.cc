// Any bytes as UTF-8, checked and converted to CP866 each way this
// processor has: each way gives what the way byte by byte gives, whole,
// with little room, with more text to follow, and block after block from
// pieces cut anywhere. The first byte chooses the room and the cut.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "support/utf8_blocks.h"
#include "textutil/charset.h"

namespace {

using kelvor::testsupport::Converted;
using kelvor::testsupport::ConvertedInBlocks;
using kelvor::textutil::Utf8Block;
using kelvor::textutil::utf8_ways::Way;

void ConvertsAsBytes(Way way, std::string_view text, bool more, std::size_t room) {
  Utf8Block expected, block;
  const std::string want = Converted(Way::Bytes, text, more, room, &expected);
  if (Converted(way, text, more, room, &block) != want || block.Taken != expected.Taken ||
      block.Unmapped != expected.Unmapped) {
    __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::size_t room = 1 + data[0] % 130;
  const std::size_t cut = text.size() * data[0] / 256;
  const bool utf8 = kelvor::textutil::utf8_ways::IsUtf8(Way::Bytes, text);
  const std::string whole = ConvertedInBlocks(Way::Bytes, text, cut, room);
  for (const Way way : kelvor::textutil::utf8_ways::kEveryWay) {
    if (kelvor::textutil::utf8_ways::ChecksThisWay(way) &&
        kelvor::textutil::utf8_ways::IsUtf8(way, text) != utf8) {
      __builtin_trap();
    }
    if (way == Way::Bytes || !kelvor::textutil::utf8_ways::ConvertsThisWay(way)) continue;
    for (const bool more : {false, true}) {
      ConvertsAsBytes(way, text, more, text.size());
      ConvertsAsBytes(way, text, more, room);
    }
    if (ConvertedInBlocks(way, text, cut, room) != whole) __builtin_trap();
  }
  return 0;
}
