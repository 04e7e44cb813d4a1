#include "commands/open_library.h"

#include <memory>

#include "commands/lock_library.h"
#include "commands/messages.h"
#include "commands/own_files.h"
#include "dialogue/dialogue.h"
#include "model/variant.h"
#include "storage/file_stream.h"
#include "storage/rollback_journal.h"
#include "storage/stream_registry.h"
#include "textutil/console_line.h"
#include "textutil/diagnostics.h"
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

// Asks whether to create a missing library; gives the open mode. The new
// file is made and locked at once: another run that made it meanwhile
// has its library in it, which this run then adds to.
storage::OpenMode ModeForMissing(const std::string& name, bool create_if_missing,
                                 storage::FileLock& lock) {
  std::string sentence = textutil::JoinText({messages::kLibrary, name, messages::kNotFound});
  if (!create_if_missing) dialogue::ErrorExit(sentence);
  if (!dialogue::AskYesNo(textutil::JoinText({sentence, messages::kCreateQuestion}))) {
    dialogue::ErrorExit(messages::kLibraryRefused);
  }
  textutil::WriteConsoleLine({messages::kCreating, messages::kLibraryWord, name});
  if (LockNewLibrary(lock, name)) return storage::ModeCreate;
  RecoverJournal(lock, name, LibraryUse::Changing);
  return storage::ModeOpenReadWrite;
}

storage::OpenMode ModeForExisting(const std::string& name, storage::FileLock& lock,
                                  LibraryUse use) {
  textutil::WriteConsoleLine({messages::kOpening, messages::kLibraryWord, name});
  RecoverJournal(lock, name, use);
  return storage::ModeOpenReadWrite;
}

}  // namespace

OpenedLibrary::OpenedLibrary(std::string name, std::unique_ptr<storage::VariantLibrary> library,
                             storage::FileLock lock)
    : lock_(std::move(lock)),
      name_(std::move(name)),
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

void FileErrorExit(std::string_view name, int error) {
  textutil::SayFileError(name, error);
  FileErrorExit(name);
}

OpenedLibrary OpenLibrary(const std::string& name, bool create_if_missing, LibraryUse use) {
  // Longer than any file name: refused before any file is looked at.
  if (name.size() > textutil::kMaxText) FileErrorExit(name);
  storage::FileLock lock;
  storage::OpenMode mode = LibraryExists(name) && LockLibrary(lock, name, use)
                               ? ModeForExisting(name, lock, use)
                               : ModeForMissing(name, create_if_missing, lock);
  auto stream =
      std::make_unique<storage::BufferedFileStream>(name, mode, storage::kLibraryBufferSize);
  if (stream->Status() != storage::StatusOk) FileErrorExit(name);
  auto library = std::make_unique<storage::VariantLibrary>(std::move(stream));
  if (library->Status() != storage::StatusOk) FileErrorExit(name);
  OpenedLibrary opened(name, std::move(library), std::move(lock));
  if (storage::FindStreamType(model::VariantTypeId) == nullptr) {
    storage::RegisterStreamType(model::VariantRegistration());
  }
  return opened;
}

void CloseLibrary(OpenedLibrary& library) {
  if (library.Close() != storage::StatusOk) FileErrorExit(library.Name());
}

}  // namespace kelvor::commands
