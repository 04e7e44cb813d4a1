#include "commands/commands.h"

namespace kelvor::commands {

void PackCommand() {}

}  // namespace kelvor::commands
