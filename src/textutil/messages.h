// What the text utilities write on the screen themselves.
#pragma once

#include <string_view>

namespace kelvor::textutil::messages {

inline constexpr std::string_view kLineEnd = "\r\n";
// Shown when a break ends a wait for a key or a line.
inline constexpr std::string_view kBreakEcho = "^C\r\n";
// Takes back one echoed character.
inline constexpr std::string_view kRubOut = "\b \b";

}  // namespace kelvor::textutil::messages
