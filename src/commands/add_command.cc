#include "app/dialogue.h"
#include "commands/commands.h"
#include "commands/messages.h"
#include "commands/open_library.h"
#include "model/variant.h"
#include "textformats/variant_source.h"
#include "textutil/arguments.h"
#include "textutil/console_line.h"
#include "textutil/io_error.h"
#include "textutil/line_counter.h"
#include "textutil/strings.h"
#include "textutil/text_channel.h"

namespace kelvor::commands {
namespace {

constexpr int kSourceArgument = 3;

// False when the user keeps the variant that the library holds.
bool MayStore(storage::VariantLibrary& library, const model::Variant& variant) {
  if (!library.Contains(model::VariantKey(variant.Number()))) return true;
  return app::AskYesNo(textutil::JoinText(
      {messages::kReplaceStart, textutil::IntToText(variant.Number()), messages::kReplaceEnd}));
}

void Store(storage::VariantLibrary& library, const model::Variant& variant) {
  library.Put(&variant, model::VariantKey(variant.Number()));
  if (library.Status() != storage::StatusOk) FileErrorExit(LibraryName());
}

void OpenSource(textutil::TextChannel& source) {
  if (textutil::ArgumentCount() < kSourceArgument) app::ErrorExit(messages::kNoSourceName);
  std::string name = textutil::ArgumentText(kSourceArgument);
  textutil::OpenTextRead(source, name);
  if (textutil::TakeIoError() != 0) {
    app::LineErrorExit(textutil::JoinText(
        {messages::kSourceOpenError, textutil::LowerCaseText(name), messages::kExclamation}));
  }
}

}  // namespace

void AddCommand() {
  textutil::WriteConsoleLine({messages::kAddHeading, LibraryName()});
  storage::VariantLibrary& library = OpenLibrary(true);
  textutil::TextChannel source;
  OpenSource(source);
  textutil::LineCounter = 0;
  std::string error;
  while (auto variant = textformats::ReadVariant(source, &error)) {
    if (MayStore(library, *variant)) Store(library, *variant);
  }
  if (!error.empty()) app::LineErrorExit(error);
  CloseLibrary();
  textutil::CloseText(source);
}

}  // namespace kelvor::commands
