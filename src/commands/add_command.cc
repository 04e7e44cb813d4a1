#include "commands/commands.h"

namespace kelvor::commands {

void AddCommand() {}

}  // namespace kelvor::commands
