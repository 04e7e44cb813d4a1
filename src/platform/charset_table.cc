#include "platform/charset_table.h"

#include <iconv.h>

#include <array>

namespace kelvor::platform {
namespace {

constexpr std::size_t kCharacters = 256;
// More than any charset takes for one character, its shift sequences
// included.
constexpr std::size_t kMostBytes = 16;

// The bytes of one character, and the return to the initial shift state;
// empty when the conversion refuses it.
std::string ConvertOne(iconv_t conversion, unsigned char character) {
  char in = static_cast<char>(character);
  std::array<char, kMostBytes> out{};
  char* in_at = &in;
  std::size_t in_left = 1;
  char* out_at = out.data();
  std::size_t out_left = out.size();
  ::iconv(conversion, nullptr, nullptr, nullptr, nullptr);
  if (::iconv(conversion, &in_at, &in_left, &out_at, &out_left) == static_cast<std::size_t>(-1) ||
      ::iconv(conversion, nullptr, nullptr, &out_at, &out_left) == static_cast<std::size_t>(-1)) {
    return {};
  }
  return std::string(out.data(), static_cast<std::size_t>(out_at - out.data()));
}

}  // namespace

std::vector<std::string> SingleByteCharsetTable(const std::string& from, const std::string& to) {
  iconv_t conversion = ::iconv_open(to.c_str(), from.c_str());
  if (conversion == reinterpret_cast<iconv_t>(-1)) return {};
  std::vector<std::string> table(kCharacters);
  for (std::size_t c = 0; c < kCharacters; ++c) {
    table[c] = ConvertOne(conversion, static_cast<unsigned char>(c));
  }
  ::iconv_close(conversion);
  return table;
}

}  // namespace kelvor::platform
