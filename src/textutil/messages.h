// What the text utilities write on the screen themselves.
#pragma once

#include <string_view>

namespace kelvor::textutil::messages {

inline constexpr std::string_view kLineEnd = "\r\n";
// Shown, with the console's line end, when a break ends a wait for a key
// or a line.
inline constexpr std::string_view kBreakEcho = "^C";
// Takes back one echoed character.
inline constexpr std::string_view kRubOut = "\b \b";
// On the standard error, before the system's text, when messages were lost.
inline constexpr std::string_view kOutputLost = "the standard output could not be written: ";

}  // namespace kelvor::textutil::messages
