#include "textutil/line_stop.h"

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

// Whether one of the eight bytes at `at` has a code below kAboveStops:
// subtracting it from each byte sets the top bit of exactly such a byte
// that has it clear, or of none.
bool MayHoldStop(const char* at) {
  std::uint64_t word = 0;
  std::memcpy(&word, at, sizeof word);
  return ((word - kOnes * kAboveStops) & ~word & kHighBits) != 0;
}

}  // namespace

const char* FindLineStop(const char* from, const char* last) {
  for (; last - from >= 8; from += 8) {
    if (!MayHoldStop(from)) continue;
    for (const char* end = from + 8; from < end; ++from) {
      if (IsLineStop(*from)) return from;
    }
    from -= 8;
  }
  for (; from < last; ++from) {
    if (IsLineStop(*from)) return from;
  }
  return last;
}

}  // namespace kelvor::textutil
