// The variant number parameter of the delete and export commands.
#pragma once

#include <string>

#include "commands/commands.h"

namespace kelvor::commands {

// "Var" and the number without blanks at its ends; ends the program with
// "Не указан номер варианта." when there is no number.
std::string VariantKeyArgument(const Parameter& number);

}  // namespace kelvor::commands
