#include "textutil/charset.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "textutil/cp866_table.h"

namespace kelvor::textutil {
namespace {

bool IsContinuation(unsigned char byte) {
  return (byte & 0xC0) == 0x80;
}

// The place of the first byte of 0x80 or more from `at` on, or the length:
// a run of ASCII is passed eight bytes at a time.
std::size_t SkipAscii(std::string_view text, std::size_t at) {
  constexpr std::uint64_t kHighBits = 0x8080808080808080;
  for (std::uint64_t word = 0; at + sizeof word <= text.size(); at += sizeof word) {
    std::memcpy(&word, text.data() + at, sizeof word);
    if ((word & kHighBits) != 0) break;
  }
  while (at < text.size() && static_cast<unsigned char>(text[at]) < 0x80) ++at;
  return at;
}

// Decodes the sequence at `at` into *c; its length, or 0 when malformed.
std::size_t DecodeAt(std::string_view text, std::size_t at, char32_t* c) {
  const auto lead = static_cast<unsigned char>(text[at]);
  const std::size_t length = Utf8SequenceLength(lead);
  if (length == 0 || at + length > text.size()) return 0;
  constexpr unsigned char kLeadBits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  char32_t value = lead & kLeadBits[length];
  for (std::size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(text[at + k]);
    if (!IsContinuation(next)) return 0;
    value = (value << 6) | (next & 0x3Fu);
  }
  constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < kLeast[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    return 0;
  }
  *c = value;
  return length;
}

// Every character of the code page lies below this code point.
constexpr char32_t kBeyondCodePage = 0x2600;

// The CP866 byte of each code point from U+0080 below kBeyondCodePage, 0
// where the code page lacks it: a conversion looks it up at once.
const std::array<unsigned char, kBeyondCodePage>& UpperBytes() {
  static const auto table = [] {
    std::array<unsigned char, kBeyondCodePage> bytes{};
    for (std::size_t i = 0; i < kCp866Upper.size(); ++i) {
      bytes[kCp866Upper[i]] = static_cast<unsigned char>(0x80 + i);
    }
    return bytes;
  }();
  return table;
}

bool ToCp866(char32_t c, unsigned char* byte) {
  if (c < 0x80) return *byte = static_cast<unsigned char>(c), true;
  *byte = c < kBeyondCodePage ? UpperBytes()[c] : 0;
  return *byte != 0;
}

void AppendCodePoint(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

void AppendUtf8(std::string& out, unsigned char cp866) {
  AppendCodePoint(out, Cp866ToUnicode(cp866));
}

std::string Cp866ToUtf8(std::string_view cp866) {
  std::string out;
  out.reserve(cp866.size() * 2);
  for (char byte : cp866) AppendUtf8(out, static_cast<unsigned char>(byte));
  return out;
}

std::size_t Utf8SequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 0;
}

bool IsUtf8(std::string_view text) {
  char32_t c = 0;
  for (std::size_t at = SkipAscii(text, 0); at < text.size(); at = SkipAscii(text, at)) {
    const std::size_t length = DecodeAt(text, at, &c);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

bool LooksLikeUtf8Text(std::string_view text) {
  bool high = false;
  for (char byte : text) high = high || static_cast<unsigned char>(byte) >= 0x80;
  return high && IsUtf8(text);
}

namespace {

// The bytes from the start of the last sequence on, when that sequence is
// not complete yet.
std::size_t OpenTailLength(std::string_view text) {
  for (std::size_t back = 1; back <= 3 && back <= text.size(); ++back) {
    const auto byte = static_cast<unsigned char>(text[text.size() - back]);
    if (IsContinuation(byte)) continue;
    return Utf8SequenceLength(byte) > back ? back : 0;
  }
  return 0;
}

}  // namespace

void Utf8Scan::Feed(std::string_view piece) {
  if (!well_formed_) return;
  std::string text = carry_ + std::string(piece);
  const std::size_t whole = text.size() - OpenTailLength(text);
  std::string_view complete(text.data(), whole);
  well_formed_ = IsUtf8(complete);
  high_ = high_ || SkipAscii(complete, 0) < complete.size();
  carry_ = text.substr(whole);
}

std::size_t Utf8ToCp866(std::string_view utf8, std::string* out) {
  char32_t c = 0;
  for (std::size_t at = 0; at < utf8.size();) {
    const std::size_t length = DecodeAt(utf8, at, &c);
    unsigned char byte = 0;
    if (length == 0 || !ToCp866(c, &byte)) return at;
    *out += static_cast<char>(byte);
    at += length;
  }
  return std::string_view::npos;
}

}  // namespace kelvor::textutil
