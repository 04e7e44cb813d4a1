// The variant number argument of the delete and export commands.
#pragma once

#include <string>

namespace kelvor::commands {

inline constexpr int kVariantArgument = 3;

// "Var" and argument 3 without blanks at its ends; ends the program with
// "Не указан номер варианта." when there is no argument 3.
std::string VariantKeyArgument();

}  // namespace kelvor::commands
