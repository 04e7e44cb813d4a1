#include "textutil/line_stop.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace kelvor::textutil {
namespace {

constexpr char kCr = 13;
constexpr char kLf = 10;
constexpr char kCtrlZ = 26;
constexpr std::uint64_t kOnes = 0x0101010101010101;
constexpr std::uint64_t kHighBits = 0x8080808080808080;
// Every stop is a code below this one; text seldom holds such a code.
constexpr std::uint64_t kAboveStops = kCtrlZ + 1;

bool IsLineStop(char c) {
  return c == kCr || c == kLf || c == kCtrlZ;
}

// The top bits of the eight bytes at `at`, the first byte's lowest, set
// where a byte has a code below kAboveStops. Subtracting that code from
// each byte sets the top bit of every such byte; a byte after one may
// get it set by the borrow, but the lowest bit set is always a true one.
std::uint64_t LowCodes(const char* at) {
  std::uint64_t word = 0;
  std::memcpy(&word, at, sizeof word);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  return (word - kOnes * kAboveStops) & ~word & kHighBits;
}

}  // namespace

const char* FindLineStop(const char* from, const char* last) {
  while (last - from >= 8) {
    const std::uint64_t low = LowCodes(from);
    if (low == 0) {
      from += 8;
      continue;
    }
    from += std::countr_zero(low) / 8;
    if (IsLineStop(*from)) return from;
    ++from;  // another control code
  }
  for (; from < last; ++from) {
    if (IsLineStop(*from)) return from;
  }
  return last;
}

}  // namespace kelvor::textutil
