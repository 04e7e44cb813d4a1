// The dialogue's own texts, in code page 866.
#pragma once

#include <string_view>

#include "textutil/cp866.h"

namespace kelvor::dialogue::messages {

using textutil::operator""_cp866;

// Follows the prompt of a yes/no question.
inline constexpr std::string_view kYesNoHint = " (y/n)? "_cp866;
// "Ошибка в строке " + line number + " : " + message.
inline constexpr std::string_view kLineErrorStart = "Ошибка в строке "_cp866;
inline constexpr std::string_view kLineErrorSeparator = " : "_cp866;

}  // namespace kelvor::dialogue::messages
