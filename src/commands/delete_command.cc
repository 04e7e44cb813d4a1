#include "commands/commands.h"

namespace kelvor::commands {

void DeleteCommand() {}

}  // namespace kelvor::commands
