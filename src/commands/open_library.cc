#include "commands/open_library.h"

#include <memory>

#include "commands/messages.h"
#include "commands/own_files.h"
#include "dialogue/dialogue.h"
#include "model/variant.h"
#include "storage/file_stream.h"
#include "storage/rollback_journal.h"
#include "storage/stream_registry.h"
#include "textutil/console_line.h"
#include "textutil/io_error.h"
#include "textutil/named_file.h"
#include "textutil/strings.h"
#include "textutil/text_channel.h"

namespace kelvor::commands {
namespace {

bool LibraryExists(const std::string& name) {
  textutil::NamedFile file;
  textutil::NamedFileOpen(file, name);
  if (textutil::TakeIoError() != 0) return false;
  textutil::NamedFileClose(file);
  textutil::TakeIoError();
  return true;
}

// Asks whether to create a missing library; gives the open mode.
storage::OpenMode ModeForMissing(const std::string& name, bool create_if_missing) {
  std::string sentence = textutil::JoinText({messages::kLibrary, name, messages::kNotFound});
  if (!create_if_missing) dialogue::ErrorExit(sentence);
  if (!dialogue::AskYesNo(textutil::JoinText({sentence, messages::kCreateQuestion}))) {
    dialogue::ErrorExit(messages::kLibraryRefused);
  }
  textutil::WriteConsoleLine({messages::kCreating, messages::kLibraryWord, name});
  return storage::ModeCreate;
}

storage::OpenMode ModeForExisting(const std::string& name) {
  textutil::WriteConsoleLine({messages::kOpening, messages::kLibraryWord, name});
  if (storage::RollbackJournal::Recover(name) != 0) FileErrorExit(name);
  return storage::ModeOpenReadWrite;
}

// A library the run creates is a file of its own, made new: should the run
// fail while the file is still empty, it is removed again.
std::unique_ptr<storage::BufferedFileStream> LibraryStream(const std::string& name,
                                                           storage::OpenMode mode) {
  if (mode != storage::ModeCreate) {
    return std::make_unique<storage::BufferedFileStream>(name, mode, storage::kLibraryBufferSize);
  }
  platform::Handle handle = platform::kNoHandle;
  if (MakeOwnFile(name, &handle, Removal::WhileEmpty) != 0) FileErrorExit(name);
  return std::make_unique<storage::BufferedFileStream>(handle, storage::kLibraryBufferSize);
}

}  // namespace

OpenedLibrary::OpenedLibrary(std::string name, std::unique_ptr<storage::VariantLibrary> library)
    : name_(std::move(name)),
      journal_(std::make_unique<storage::RollbackJournal>(name_)),
      library_(std::move(library)) {
  library_->SetUpdateGuard(journal_.get());
}

storage::StreamStatus OpenedLibrary::Close() {
  return library_->Close();
}

void FileErrorExit(std::string_view name) {
  dialogue::ErrorExit(textutil::JoinText({messages::kFileError, name}));
}

OpenedLibrary OpenLibrary(const std::string& name, bool create_if_missing) {
  // Longer than any file name: refused before any file is looked at.
  if (name.size() > textutil::kMaxText) FileErrorExit(name);
  storage::OpenMode mode =
      LibraryExists(name) ? ModeForExisting(name) : ModeForMissing(name, create_if_missing);
  std::unique_ptr<storage::BufferedFileStream> stream = LibraryStream(name, mode);
  if (stream->Status() != storage::StatusOk) FileErrorExit(name);
  auto library = std::make_unique<storage::VariantLibrary>(std::move(stream));
  if (library->Status() != storage::StatusOk) FileErrorExit(name);
  OpenedLibrary opened(name, std::move(library));
  if (storage::FindStreamType(model::VariantTypeId) == nullptr) {
    storage::RegisterStreamType(model::VariantRegistration());
  }
  return opened;
}

void CloseLibrary(OpenedLibrary& library) {
  if (library.Close() != storage::StatusOk) FileErrorExit(library.Name());
}

}  // namespace kelvor::commands
