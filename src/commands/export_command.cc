#include "commands/commands.h"
#include "commands/messages.h"
#include "commands/open_library.h"
#include "commands/variant_argument.h"
#include "dialogue/dialogue.h"
#include "model/variant.h"
#include "textformats/export_text.h"
#include "textutil/io_error.h"
#include "textutil/strings.h"

namespace kelvor::commands {

void ExportCommand(const std::string& library_name, const Parameter& number) {
  OpenedLibrary opened = OpenLibrary(library_name, false, LibraryUse::Reading);
  std::string key = VariantKeyArgument(number);
  std::unique_ptr<model::Variant> variant = model::GetVariant(opened.Library(), key);
  opened.Close();  // nothing was changed; an unreadable record is "not found"
  if (!variant) {
    dialogue::ErrorExit(textutil::JoinText({messages::kVariant, *number, messages::kNotInLibrary}));
  }
  std::string file_name = textutil::JoinText({key, messages::kExportExtension});
  // The file goes into the current directory and nowhere else.
  if (file_name.find('/') != std::string::npos) FileErrorExit(file_name);
  textformats::WriteVariantText(file_name, *variant);
  if (textutil::TakeIoError() != 0) FileErrorExit(file_name);
}

}  // namespace kelvor::commands
