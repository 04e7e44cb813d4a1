#include "app/dialogue.h"
#include "commands/commands.h"
#include "commands/messages.h"
#include "commands/open_library.h"
#include "commands/variant_argument.h"
#include "model/variant.h"
#include "textformats/export_text.h"
#include "textutil/arguments.h"
#include "textutil/io_error.h"
#include "textutil/strings.h"

namespace kelvor::commands {

void ExportCommand() {
  storage::VariantLibrary& library = OpenLibrary(false);
  std::string key = VariantKeyArgument();
  std::unique_ptr<model::Variant> variant = model::GetVariant(library, key);
  library.Close();  // nothing was changed; an unreadable record is "not found"
  if (!variant) {
    app::ErrorExit(textutil::JoinText(
        {messages::kVariant, textutil::ArgumentText(kVariantArgument), messages::kNotInLibrary}));
  }
  std::string file_name = textutil::JoinText({key, messages::kExportExtension});
  // The file goes into the current directory and nowhere else.
  if (file_name.find('/') != std::string::npos) FileErrorExit(file_name);
  textformats::WriteVariantText(file_name, *variant);
  if (textutil::TakeIoError() != 0) FileErrorExit(file_name);
}

}  // namespace kelvor::commands
