#include "commands/commands.h"

namespace kelvor::commands {

void ExportCommand() {}

}  // namespace kelvor::commands
