// Code page 866 text written as readable UTF-8 string literals.
//
//   "Библиотека "_cp866   is a std::string_view of the CP866 bytes,
//                          converted while compiling.
//
// A character that code page 866 lacks is a compile-time error.
#pragma once

#include <cstddef>
#include <string_view>

#include "textutil/cp866_table.h"

namespace kelvor::textutil {
namespace cp866_detail {

template <std::size_t N>
struct Utf8Literal {
  char Bytes[N]{};
  consteval Utf8Literal(const char (&text)[N]) {
    for (std::size_t i = 0; i < N; ++i) Bytes[i] = text[i];
  }
};

// The CP866 byte of one Unicode code point.
consteval unsigned char Encode(char32_t c) {
  unsigned char byte = 0;
  if (!UnicodeToCp866(c, &byte)) throw "character not in code page 866";
  return byte;
}

template <std::size_t N>
struct Cp866Text {
  char Bytes[N]{};
  std::size_t Length = 0;
};

template <std::size_t N>
consteval Cp866Text<N> Convert(const Utf8Literal<N>& in) {
  Cp866Text<N> out;
  for (std::size_t i = 0; i + 1 < N;) {
    auto lead = static_cast<unsigned char>(in.Bytes[i]);
    char32_t c;
    std::size_t extra;
    if (lead < 0x80) {
      c = lead;
      extra = 0;
    } else if ((lead & 0xE0) == 0xC0) {
      c = lead & 0x1Fu;
      extra = 1;
    } else if ((lead & 0xF0) == 0xE0) {
      c = lead & 0x0Fu;
      extra = 2;
    } else
      throw "unsupported UTF-8 sequence";
    for (std::size_t k = 1; k <= extra; ++k) {
      c = (c << 6) | (static_cast<unsigned char>(in.Bytes[i + k]) & 0x3Fu);
    }
    out.Bytes[out.Length++] = static_cast<char>(Encode(c));
    i += 1 + extra;
  }
  return out;
}

template <Utf8Literal S>
inline constexpr auto kConverted = Convert(S);

}  // namespace cp866_detail

template <cp866_detail::Utf8Literal S>
consteval std::string_view operator""_cp866() {
  return {cp866_detail::kConverted<S>.Bytes, cp866_detail::kConverted<S>.Length};
}

}  // namespace kelvor::textutil
