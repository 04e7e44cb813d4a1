// Where a line read stops: the first CR, LF or Ctrl-Z of a run of text,
// found many bytes at a time, or all of them in a block of 64 bytes at
// once. Inline: they run once for every line read.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace kelvor::textutil {

namespace line_stop {

inline constexpr std::uint64_t kOnes = 0x0101010101010101;
inline constexpr std::uint64_t kHighBits = 0x8080808080808080;
// Every stop is a code below this one; text seldom holds such a code.
inline constexpr std::uint64_t kAboveStops = 27;

inline bool IsLineStop(char c) {
  return c == 13 || c == 10 || c == 26;
}

// The top bits of the eight bytes at `at`, the first byte's lowest, set
// where a byte has a code below kAboveStops. Subtracting that code from
// each byte sets the top bit of every such byte; a byte after one may
// get it set by the borrow, but the lowest bit set is always a true one.
inline std::uint64_t LowCodes(const char* at) {
  std::uint64_t word = 0;
  std::memcpy(&word, at, sizeof word);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  return (word - kOnes * kAboveStops) & ~word & kHighBits;
}

}  // namespace line_stop

// The first CR (13), LF (10) or Ctrl-Z (26) in [from, last), or `last`.
// On x86-64 sixteen bytes are compared at once (SSE2, which every such
// processor has), the rest eight at a time.
inline const char* FindLineStop(const char* from, const char* last) {
#if defined(__x86_64__)
  const __m128i cr = _mm_set1_epi8(13);
  const __m128i lf = _mm_set1_epi8(10);
  const __m128i ctrl_z = _mm_set1_epi8(26);
  while (last - from >= 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    const __m128i stops =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, cr), _mm_cmpeq_epi8(bytes, lf)),
                     _mm_cmpeq_epi8(bytes, ctrl_z));
    if (const int mask = _mm_movemask_epi8(stops); mask != 0)
      return from + std::countr_zero(static_cast<unsigned>(mask));
    from += 16;
  }
#endif
  while (last - from >= 8) {
    const std::uint64_t low = line_stop::LowCodes(from);
    if (low == 0) {
      from += 8;
      continue;
    }
    from += std::countr_zero(low) / 8;
    if (line_stop::IsLineStop(*from)) return from;
    ++from;  // another control code
  }
  for (; from < last; ++from) {
    if (line_stop::IsLineStop(*from)) return from;
  }
  return last;
}

// The bytes of a block that LineStopMask looks at.
inline constexpr std::size_t kLineStopBlock = 64;

// The CR, LF and Ctrl-Z bytes of the 64 bytes at `at`, all readable: bit
// i is set when at[i] is one. Walking the set bits with countr_zero finds
// line after line in a few instructions each.
inline std::uint64_t LineStopMask(const char* at) {
#if defined(__x86_64__)
  const __m128i cr = _mm_set1_epi8(13);
  const __m128i lf = _mm_set1_epi8(10);
  const __m128i ctrl_z = _mm_set1_epi8(26);
  std::uint64_t mask = 0;
  for (std::size_t k = 0; k < kLineStopBlock; k += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + k));
    const __m128i stops =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, cr), _mm_cmpeq_epi8(bytes, lf)),
                     _mm_cmpeq_epi8(bytes, ctrl_z));
    mask |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(stops))} << k;
  }
  return mask;
#else
  std::uint64_t mask = 0;
  for (std::size_t k = 0; k < kLineStopBlock; ++k) {
    mask |= std::uint64_t{line_stop::IsLineStop(at[k])} << k;
  }
  return mask;
#endif
}

}  // namespace kelvor::textutil
