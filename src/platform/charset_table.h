// Conversions between the character sets the C library knows, for the
// console of a locale whose charset the program does not convert itself.
#pragma once

#include <string>
#include <vector>

namespace kelvor::platform {

// The bytes, in the charset `to`, of each of the 256 characters of the
// single-byte charset `from`, as the C library converts them one by one:
// an empty string for a character that `to` lacks. No entries at all when
// the C library has no conversion between the two.
std::vector<std::string> SingleByteCharsetTable(const std::string& from, const std::string& to);

}  // namespace kelvor::platform
