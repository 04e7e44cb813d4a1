/*
 * Removes one variant from a library. The library is opened before the number is looked at, and
 * the key must be found before anything is deleted.
 */
#include "commands/commands.h"
#include "commands/messages.h"
#include "commands/open_library.h"
#include "commands/variant_argument.h"
#include "dialogue/dialogue.h"
#include "textutil/console_line.h"
#include "textutil/strings.h"

namespace kelvor::commands {

void DeleteCommand(const std::string& library_name, const Parameter& number) {
  OpenedLibrary opened = OpenLibrary(library_name, false);
  storage::VariantLibrary& library = opened.Library();
  std::string key = VariantKeyArgument(number);
  if (!library.Contains(key)) {
    dialogue::ErrorExit({messages::kNoSuchVariant, textutil::Name(key)});
  }
  library.Delete(key);
  CloseLibrary(opened);
  // A missing number has already ended the program in VariantKeyArgument, so *number holds a
  // value.
  textutil::WriteConsoleLine({messages::kVariant, textutil::Name(*number), messages::kDeleted});
}

}  // namespace kelvor::commands
