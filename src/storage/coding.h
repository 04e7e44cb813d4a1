// Little-endian numbers in byte buffers: the one byte order of every number
// the library file and the rollback journal hold, lowest byte first.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string>

namespace kelvor::storage {

template <typename Byte>
concept ByteOf = std::same_as<Byte, char> || std::same_as<Byte, unsigned char>;

namespace coding_detail {

template <std::unsigned_integral Unsigned, ByteOf Byte>
constexpr void Encode(Byte* out, Unsigned value) {
  for (std::size_t i = 0; i < sizeof(Unsigned); ++i) {
    out[i] = static_cast<Byte>((value >> (8 * i)) & 0xFF);
  }
}

template <std::unsigned_integral Unsigned, ByteOf Byte>
constexpr Unsigned Decode(const Byte* in) {
  Unsigned value = 0;
  for (std::size_t i = sizeof(Unsigned); i > 0; --i) {
    value = static_cast<Unsigned>(value << 8 | static_cast<unsigned char>(in[i - 1]));
  }
  return value;
}

}  // namespace coding_detail

// Puts `value` into the 2, 4 or 8 bytes at `out`.
template <ByteOf Byte>
constexpr void EncodeFixed16(Byte* out, std::uint16_t value) {
  coding_detail::Encode(out, value);
}
template <ByteOf Byte>
constexpr void EncodeFixed32(Byte* out, std::uint32_t value) {
  coding_detail::Encode(out, value);
}
template <ByteOf Byte>
constexpr void EncodeFixed64(Byte* out, std::uint64_t value) {
  coding_detail::Encode(out, value);
}

// The number held by the 2, 4 or 8 bytes at `in`.
template <ByteOf Byte>
constexpr std::uint16_t DecodeFixed16(const Byte* in) {
  return coding_detail::Decode<std::uint16_t>(in);
}
template <ByteOf Byte>
constexpr std::uint32_t DecodeFixed32(const Byte* in) {
  return coding_detail::Decode<std::uint32_t>(in);
}
template <ByteOf Byte>
constexpr std::uint64_t DecodeFixed64(const Byte* in) {
  return coding_detail::Decode<std::uint64_t>(in);
}

// Appends the 4 or 8 bytes of `value` to `out`.
inline void AppendFixed32(std::string& out, std::uint32_t value) {
  char bytes[4];
  EncodeFixed32(bytes, value);
  out.append(bytes, sizeof bytes);
}
inline void AppendFixed64(std::string& out, std::uint64_t value) {
  char bytes[8];
  EncodeFixed64(bytes, value);
  out.append(bytes, sizeof bytes);
}

}  // namespace kelvor::storage
