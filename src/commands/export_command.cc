#include <cerrno>

#include "commands/commands.h"
#include "commands/messages.h"
#include "commands/open_library.h"
#include "commands/own_files.h"
#include "commands/variant_argument.h"
#include "dialogue/dialogue.h"
#include "model/variant.h"
#include "platform/file.h"
#include "textformats/export_text.h"
#include "textutil/diagnostics.h"
#include "textutil/strings.h"
#include "textutil/text_channel.h"

namespace kelvor::commands {
namespace {

// The text is written to a file of its own beside the export, which takes
// the export's name only when it is complete: "exptemp.kvx", or, when that
// name is taken, "exptemp1.kvx" and on.
constexpr std::string_view kTempStem = "exptemp";
constexpr std::string_view kTempExtension = ".kvx";
constexpr int kTempNames = 100;

std::string TempName(int n) {
  std::string number = n == 0 ? std::string() : textutil::IntToText(n);
  return textutil::JoinText({kTempStem, number, kTempExtension});
}

// A new file under the first free temporary name; "" when none is made,
// and the reason said.
std::string MakeTemp(platform::Handle* handle) {
  int error = EEXIST;
  for (int n = 0; n < kTempNames && error == EEXIST; ++n) {
    std::string name = TempName(n);
    error = MakeOwnFile(name, handle);
    if (error == 0) return name;
    if (error != EEXIST || n + 1 == kTempNames) textutil::SayFileError(name, error);
  }
  return {};
}

// The whole text in the temporary file, made durable; false and the
// system's code, if it gave one, in *cause when it is not.
bool WriteTemp(const std::string& temp, platform::Handle handle, const model::Variant& variant,
               int* cause) {
  textutil::TextChannel out;
  textutil::OpenTextWriteOn(out, handle);
  textutil::UseEditorForm(out);
  textformats::WriteVariantText(out, variant);
  textutil::CloseText(out);
  if (textutil::TextFailure failure = textutil::TakeTextFailure())
    return *cause = failure.SystemError, false;
  *cause = SyncFile(temp);
  return *cause == 0;
}

// A file of that name that may not be written, a read-only one above all,
// keeps its place, as it would if it were written in place: EACCES, or 0.
int MayReplace(const std::string& file_name) {
  platform::Handle handle = platform::kNoHandle;
  int error = platform::Files().OpenRegular(file_name, platform::Access::ReadWrite, &handle);
  if (error == 0) platform::Files().Close(handle);
  return error == EACCES ? error : 0;
}

// The file error of the export, after saying which file failed and why.
void FailUnless(int error, const std::string& failed, const std::string& file_name) {
  if (error != 0) FileErrorExit(file_name, failed, error);
}

// A file that cannot be written leaves the one of that name as it was; the
// error exit removes the temporary file. A symlink at the name is replaced
// itself, never written through.
void WriteExport(const std::string& file_name, const model::Variant& variant) {
  platform::Handle handle = platform::kNoHandle;
  std::string temp = MakeTemp(&handle);
  if (temp.empty()) FileErrorExit(file_name);
  if (int cause = 0; !WriteTemp(temp, handle, variant, &cause)) {
    FileErrorExit(file_name, temp, cause);
  }
  FailUnless(platform::Files().RenameReplace(temp, file_name), file_name, file_name);
  KeepOwnFile(temp);
  FailUnless(platform::Files().SyncDirectoryOf(file_name), file_name, file_name);
}

}  // namespace

void ExportCommand(const std::string& library_name, const Parameter& number) {
  OpenedLibrary opened = OpenLibrary(library_name, false, LibraryUse::Reading);
  std::string key = VariantKeyArgument(number);
  std::unique_ptr<model::Variant> variant = model::GetVariant(opened.Library(), key);
  const std::int16_t position = opened.Library().PositionOf(key);
  if (!variant && position >= 0) SayRecordFailure(opened, position);
  opened.Close();  // nothing was changed; an unreadable record is "not found"
  if (!variant) {
    dialogue::ErrorExit({messages::kVariant, textutil::Name(*number), messages::kNotInLibrary});
  }
  std::string file_name = textutil::JoinText({key, messages::kExportExtension});
  // The file goes into the current directory and nowhere else, and never
  // in the place of the library, by whatever name it is reached.
  if (file_name.find('/') != std::string::npos) FileErrorExit(file_name);
  if (SameFile(library_name, file_name)) FileErrorExit(file_name);
  FailUnless(MayReplace(file_name), file_name, file_name);
  WriteExport(file_name, *variant);
}

}  // namespace kelvor::commands
