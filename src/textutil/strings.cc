/*
 * Finds characters by 1-based positions held in a byte, with 0 for not found, and builds new
 * strings from the parts. The extension routines rest on that search: the last '.' is compared
 * with the last '/'. Number conversion is left to number_text, and only its outcome is fitted into
 * 16 bits here.
 */
#include "textutil/strings.h"

#include <algorithm>

#include "textutil/number_text.h"

namespace kelvor::textutil {
namespace {

constexpr std::size_t kMaxExtension = 4;

// One delimiter, the common case (words of a line), is a comparison.
bool IsDelimiter(char c, std::string_view delimiters) {
  if (delimiters.size() == 1) return c == delimiters[0];
  return delimiters.find(c) != std::string_view::npos;
}

std::uint8_t PositionFromLeft(std::string_view text, char c, int count) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The count falls only on a match, so the wanted one brings it to 0.
    if (text[i] == c && --count == 0) return static_cast<std::uint8_t>(i + 1);
  }
  return 0;
}

std::uint8_t PositionFromRight(std::string_view text, char c, int count) {
  for (std::size_t i = text.size(); i > 0; --i) {
    if (text[i - 1] == c && --count == 0) return static_cast<std::uint8_t>(i);
  }
  return 0;
}

// Position of the last directory separator, 0 when there is none. Only
// '/' separates: ':' and '\' are characters of a name like any other.
std::uint8_t LastSeparator(std::string_view name) {
  return CharPosition(name, '/', -1);
}

}  // namespace

std::string TrimBlanks(std::string_view text) {
  return std::string(TrimmedBlanks(text));
}

std::string ExtractWord(std::uint8_t n, std::string_view text, std::string_view delimiters) {
  if (n == 0) return {};
  std::size_t i = 0;
  for (int word = 1;; ++word) {
    while (i < text.size() && IsDelimiter(text[i], delimiters)) ++i;
    // The text ran out before word n began, which also covers a text of delimiters only.
    if (i == text.size()) return {};
    std::size_t start = i;
    while (i < text.size() && !IsDelimiter(text[i], delimiters)) ++i;
    if (word == n) return std::string(text.substr(start, i - start));
  }
}

std::uint8_t CharPosition(std::string_view text, char c, std::int16_t n) {
  if (n > 0) return PositionFromLeft(text, c, n);
  // The negation is done in int, so even -32768 has a positive count.
  if (n < 0) return PositionFromRight(text, c, -n);
  return 0;
}

bool TextToInt(std::string_view text, std::uint16_t* value) {
  std::size_t end = text.size();
  while (end > 0 && text[end - 1] == ' ') --end;
  NumberTextResult result = ParseNumberText(text.substr(0, end));
  // 70000 is cut to 4464 and -1 becomes 65535.
  auto bits = result.Ok ? static_cast<std::uint32_t>(result.Value) : result.Stop;
  *value = static_cast<std::uint16_t>(bits & 0xFFFF);
  return result.Ok;
}

std::string IntToText(std::int32_t value) {
  return NumberText(value);
}

bool HasExtension(std::string_view name, std::uint8_t* dot_pos) {
  *dot_pos = CharPosition(name, '.', -1);
  // With neither character present this is 0 < 0, false; for "OLD.DIR/LIB" it is 8 < 4, false too.
  return LastSeparator(name) < *dot_pos;
}

std::string ForceExtension(std::string_view name, std::string_view ext) {
  ext = ext.substr(0, std::min(ext.size(), kMaxExtension));
  std::uint8_t dot = 0;
  // The position is 1-based, so a prefix of that length keeps the '.' itself.
  if (HasExtension(name, &dot)) return std::string(name.substr(0, dot)) + std::string(ext);
  if (name.empty()) return {};
  return std::string(name) + "." + std::string(ext);
}

std::string FileNamePart(std::string_view path) {
  std::size_t cut = path.rfind('/');
  return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

std::string JoinText(std::initializer_list<std::string_view> parts) {
  std::string result;
  for (std::string_view part : parts) {
    // The result never exceeds kMaxText, so the subtraction cannot wrap; after 200 characters a
    // part may add 55.
    result.append(part.substr(0, std::min(part.size(), kMaxText - result.size())));
  }
  return result;
}

}  // namespace kelvor::textutil
