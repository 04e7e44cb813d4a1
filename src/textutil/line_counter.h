// The count of source-text lines read, program-wide; it wraps at 65536.
#pragma once

#include <cstdint>

namespace kelvor::textutil {

inline std::uint16_t LineCounter = 0;

}  // namespace kelvor::textutil
