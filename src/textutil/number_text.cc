/*
 * Reads a number in one pass from left to right, gathering an unsigned magnitude and applying the
 * sign last. One index moves through all the steps, so on failure it shows where reading stopped.
 */
#include "textutil/number_text.h"

namespace kelvor::textutil {
namespace {

// Below this, v * 10 + 9 is at most 2684354559 and cannot overflow 32 bits.
constexpr std::uint32_t kDecimalLimit = 268435456;  // no further digit from here on
constexpr std::uint32_t kHexTopDigit = 0xF0000000;

int DigitValue(char c, bool hex) {
  if (c >= '0' && c <= '9') return c - '0';
  if (!hex) return -1;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

NumberTextResult Failure(std::size_t index) {
  return {false, 0, index + 1};
}

// Reads the digits from `i`; `*magnitude` gets their value.
bool ReadDigits(std::string_view text, bool hex, std::size_t* i, std::uint32_t* magnitude) {
  std::size_t first = *i;
  std::uint32_t v = 0;
  for (int d; *i < text.size() && (d = DigitValue(text[*i], hex)) >= 0; ++*i) {
    // Refused before the index moves on, so 3000000000 stops at its tenth digit.
    if (hex ? (v & kHexTopDigit) != 0 : v >= kDecimalLimit) return false;
    v = hex ? (v << 4) | static_cast<std::uint32_t>(d) : v * 10 + static_cast<std::uint32_t>(d);
  }
  *magnitude = v;
  return *i > first;
}

bool FitsDecimal(std::uint32_t magnitude, bool negative) {
  return magnitude <= (negative ? 2147483648u : 2147483647u);
}

}  // namespace

NumberTextResult ParseNumberText(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = i < text.size() && text[i] == '-';
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  bool hex = i < text.size() && text[i] == '$';
  if (hex) ++i;
  std::uint32_t magnitude = 0;
  if (!ReadDigits(text, hex, &i, &magnitude) || i < text.size()) return Failure(i);
  // All digits were read, so the stop is past the end: 11 for 2147483648.
  if (!hex && !FitsDecimal(magnitude, negative)) return Failure(text.size());
  // Unsigned negation is defined even for 2147483648; -$10 gives 0xFFFFFFF0.
  std::uint32_t bits = negative ? 0u - magnitude : magnitude;
  return {true, static_cast<std::int32_t>(bits), 0};
}

std::string NumberText(std::int32_t value) {
  return std::to_string(value);
}

}  // namespace kelvor::textutil
