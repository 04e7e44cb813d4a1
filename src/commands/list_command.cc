#include "commands/commands.h"

namespace kelvor::commands {

void ListCommand() {}

}  // namespace kelvor::commands
