// The one rule by which number texts become numbers, and numbers texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kelvor::textutil {

struct NumberTextResult {
  bool Ok = false;
  std::int32_t Value = 0;
  // On failure: the 1-based position where the reading stopped (the
  // length + 1 when the text ran out).
  std::size_t Stop = 0;
};

// Leading blanks (code 32), an optional sign, then decimal digits or '$'
// and hexadecimal digits, in the signed 32-bit range, and nothing after.
NumberTextResult ParseNumberText(std::string_view text);
// '-' for a negative value, the digits, no leading zeros or blanks.
std::string NumberText(std::int32_t value);

}  // namespace kelvor::textutil
