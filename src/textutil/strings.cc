#include "textutil/strings.h"

#include <algorithm>
#include <cstring>

#include "textutil/number_text.h"

namespace kelvor::textutil {
namespace {

constexpr std::size_t kMaxFileNamePart = 64;
constexpr std::size_t kMaxExtension = 4;

bool IsBlank(char c) {
  return static_cast<unsigned char>(c) <= 32;
}

bool IsDelimiter(char c, std::string_view delims) {
  return delims.find(c) != std::string_view::npos;
}

std::string CutToLimit(std::string s) {
  if (s.size() > kMaxText) s.resize(kMaxText);
  return s;
}

std::uint8_t PositionFromLeft(std::string_view s, char c, int count) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == c && --count == 0) return static_cast<std::uint8_t>(i + 1);
  }
  return 0;
}

std::uint8_t PositionFromRight(std::string_view s, char c, int count) {
  for (std::size_t i = s.size(); i > 0; --i) {
    if (s[i - 1] == c && --count == 0) return static_cast<std::uint8_t>(i);
  }
  return 0;
}

// Position of the last directory separator, 0 when there is none.
std::uint8_t LastSeparator(std::string_view name) {
  return std::max(CharPosition(name, '\\', -1), CharPosition(name, '/', -1));
}

}  // namespace

std::string PadWith(std::string_view s, char ch, std::uint8_t len) {
  std::string result(s);
  if (len > result.size()) result.append(len - result.size(), ch);
  return result;
}

std::string PadBlanks(std::string_view s, std::uint8_t len) {
  return PadWith(s, ' ', len);
}

std::string TrimBlanks(std::string_view s) {
  auto first = std::find_if_not(s.begin(), s.end(), IsBlank);
  auto last = std::find_if_not(s.rbegin(), s.rend(), IsBlank).base();
  return first < last ? std::string(first, last) : std::string();
}

char LowerCaseChar(char c) {
  auto code = static_cast<unsigned char>(c);
  if (code >= 65 && code <= 90) return static_cast<char>(code + 32);
  if (code >= 128 && code <= 143) return static_cast<char>(code + 32);
  if (code >= 144 && code <= 159) return static_cast<char>(code + 80);
  return c;
}

std::string LowerCaseText(std::string_view s) {
  std::string result(s);
  std::transform(result.begin(), result.end(), result.begin(), LowerCaseChar);
  return result;
}

std::string ExtractWord(std::uint8_t n, std::string_view s, std::string_view delims) {
  if (n == 0) return {};
  std::size_t i = 0;
  for (int word = 1;; ++word) {
    while (i < s.size() && IsDelimiter(s[i], delims)) ++i;
    if (i == s.size()) return {};
    std::size_t start = i;
    while (i < s.size() && !IsDelimiter(s[i], delims)) ++i;
    if (word == n) return std::string(s.substr(start, i - start));
  }
}

std::uint8_t CharPosition(std::string_view s, char c, std::int16_t n) {
  if (n > 0) return PositionFromLeft(s, c, n);
  if (n < 0) return PositionFromRight(s, c, -n);
  return 0;
}

bool TextToInt(std::string_view s, std::uint16_t* value) {
  std::size_t end = s.size();
  while (end > 0 && s[end - 1] == ' ') --end;
  NumberTextResult result = ParseNumberText(s.substr(0, end));
  auto bits = result.ok ? static_cast<std::uint32_t>(result.value) : result.stop;
  *value = static_cast<std::uint16_t>(bits & 0xFFFF);
  return result.ok;
}

std::string IntToText(std::int32_t v) {
  return NumberText(v);
}

bool HasExtension(std::string_view name, std::uint8_t* dot_pos) {
  *dot_pos = CharPosition(name, '.', -1);
  return LastSeparator(name) < *dot_pos;
}

std::string ForceExtension(std::string_view name, std::string_view ext) {
  ext = ext.substr(0, std::min(ext.size(), kMaxExtension));
  std::uint8_t dot = 0;
  if (HasExtension(name, &dot))
    return CutToLimit(std::string(name.substr(0, dot)) + std::string(ext));
  if (name.empty()) return {};
  return CutToLimit(std::string(name) + "." + std::string(ext));
}

std::string FileNamePart(std::string_view path) {
  std::size_t cut = path.find_last_of(":\\/");
  std::string_view part = cut == std::string_view::npos ? path : path.substr(cut + 1);
  return std::string(part.substr(0, std::min(part.size(), kMaxFileNamePart)));
}

char* TextToZeroTerm(char* buffer, std::string_view s) {
  std::memcpy(buffer, s.data(), s.size());
  buffer[s.size()] = '\0';
  return buffer;
}

std::string JoinText(std::initializer_list<std::string_view> parts) {
  std::string result;
  for (std::string_view part : parts) {
    result.append(part.substr(0, std::min(part.size(), kMaxText - result.size())));
  }
  return result;
}

}  // namespace kelvor::textutil
