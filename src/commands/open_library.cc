#include "commands/open_library.h"

#include <cerrno>
#include <memory>
#include <optional>

#include "commands/lock_library.h"
#include "commands/messages.h"
#include "commands/own_files.h"
#include "dialogue/dialogue.h"
#include "model/variant.h"
#include "platform/file.h"
#include "storage/file_stream.h"
#include "storage/rollback_journal.h"
#include "storage/stream_registry.h"
#include "textutil/console_line.h"
#include "textutil/diagnostics.h"
#include "textutil/io_error.h"
#include "textutil/strings.h"
#include "textutil/text_channel.h"

namespace kelvor::commands {
namespace {

using platform::Access;

// Opens the file and closes it again: 0 or the system's code.
int TryOpen(const std::string& name, Access access) {
  platform::Handle handle = platform::kNoHandle;
  int error = platform::Files().Open(name, access, &handle);
  if (error == 0) platform::Files().Close(handle);
  return error;
}

// The refusals of a file that is there but may not be written: no write
// permission (for root too, a file without write bits), a read-only file
// system, a file the system keeps unchanged.
bool MayNotBeWritten(int error) {
  return error == EACCES || error == EROFS || error == EPERM;
}

void WriteOpeningLine(const std::string& name) {
  textutil::WriteConsoleLine({messages::kOpening, messages::kLibraryWord, name});
}

// How the library is to be opened for `use`; none when no file has the
// name. A library that may only be read serves the runs that read. One
// that is there but cannot serve `use` ends the program with the opening
// line and the file error.
std::optional<Access> AccessFor(const std::string& name, LibraryUse use) {
  int error = TryOpen(name, Access::ReadWrite);
  if (error == 0) return Access::ReadWrite;
  if (error == ENOENT || error == ENOTDIR) return std::nullopt;
  bool reading = use == LibraryUse::Reading && MayNotBeWritten(error);
  if (reading && TryOpen(name, Access::ReadOnly) == 0) return Access::ReadOnly;
  WriteOpeningLine(name);
  FileErrorExit(name, error);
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

storage::OpenMode ModeForExisting(const std::string& name, storage::FileLock& lock, LibraryUse use,
                                  Access access) {
  WriteOpeningLine(name);
  RecoverJournal(lock, name, use);
  return access == Access::ReadOnly ? storage::ModeOpenRead : storage::ModeOpenReadWrite;
}

storage::OpenMode ModeFor(const std::string& name, bool create_if_missing, storage::FileLock& lock,
                          LibraryUse use) {
  std::optional<Access> access = AccessFor(name, use);
  if (access && LockLibrary(lock, name, use, *access)) {
    return ModeForExisting(name, lock, use, *access);
  }
  return ModeForMissing(name, create_if_missing, lock);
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

int OpenedLibrary::SystemCause() const {
  return SystemCauseOf(library_->Status(), library_->StatusInfo());
}

void OpenedLibrary::FailExit() const {
  const std::string& failed = journal_->FailedFile();
  FileErrorExit(name_, failed.empty() ? name_ : failed, SystemCause());
}

int SystemCauseOf(storage::StreamStatus status, std::int16_t info) {
  if (status == storage::StatusWriteShort) return ENOSPC;
  bool system = status == storage::StatusSystemError || status == storage::StatusOpenError;
  return system ? info : 0;
}

void FileErrorExit(std::string_view name) {
  dialogue::ErrorExit(textutil::JoinText({messages::kFileError, name}));
}

void FileErrorExit(std::string_view name, int error) {
  FileErrorExit(name, name, error);
}

void FileErrorExit(std::string_view name, std::string_view failed, int error) {
  if (error != 0) textutil::SayFileError(failed, error);
  FileErrorExit(name);
}

OpenedLibrary OpenLibrary(const std::string& name, bool create_if_missing, LibraryUse use) {
  // Longer than any file name: refused before any file is looked at.
  if (name.size() > textutil::kMaxText) FileErrorExit(name);
  storage::FileLock lock;
  storage::OpenMode mode = ModeFor(name, create_if_missing, lock, use);
  auto stream =
      std::make_unique<storage::BufferedFileStream>(name, mode, storage::kLibraryBufferSize);
  if (stream->Status() != storage::StatusOk) {
    FileErrorExit(name, SystemCauseOf(stream->Status(), stream->StatusInfo()));
  }
  auto library = std::make_unique<storage::VariantLibrary>(std::move(stream));
  if (library->Status() != storage::StatusOk) {
    FileErrorExit(name, SystemCauseOf(library->Status(), library->StatusInfo()));
  }
  OpenedLibrary opened(name, std::move(library), std::move(lock));
  if (storage::FindStreamType(model::VariantTypeId) == nullptr) {
    storage::RegisterStreamType(model::VariantRegistration());
  }
  return opened;
}

void CloseLibrary(OpenedLibrary& library) {
  if (library.Close() != storage::StatusOk) library.FailExit();
}

}  // namespace kelvor::commands
