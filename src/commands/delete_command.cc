#include "app/dialogue.h"
#include "commands/commands.h"
#include "commands/messages.h"
#include "commands/open_library.h"
#include "commands/variant_argument.h"
#include "textutil/arguments.h"
#include "textutil/console_line.h"
#include "textutil/strings.h"

namespace kelvor::commands {

void DeleteCommand() {
  storage::VariantLibrary& library = OpenLibrary(false);
  std::string key = VariantKeyArgument();
  if (!library.Contains(key)) app::ErrorExit(textutil::JoinText({messages::kNoSuchVariant, key}));
  library.Delete(key);
  CloseLibrary();
  textutil::WriteConsoleLine(
      {messages::kVariant, textutil::ArgumentText(kVariantArgument), messages::kDeleted});
}

}  // namespace kelvor::commands
