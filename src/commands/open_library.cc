#include "commands/open_library.h"

#include <memory>

#include "app/dialogue.h"
#include "commands/messages.h"
#include "model/variant.h"
#include "platform/process.h"
#include "storage/file_stream.h"
#include "storage/rollback_journal.h"
#include "storage/stream_registry.h"
#include "textutil/arguments.h"
#include "textutil/console_line.h"
#include "textutil/io_error.h"
#include "textutil/named_file.h"
#include "textutil/strings.h"
#include "textutil/text_channel.h"

namespace kelvor::commands {
namespace {

constexpr int kLibraryArgument = 2;

// Journals every update of the library file.
class JournalGuard final : public storage::UpdateGuard {
 public:
  explicit JournalGuard(const std::string& name) : journal_(name) {}
  int BeforeUpdate(std::int32_t base, std::int32_t index_offset) override {
    return journal_.Begin(base, index_offset);
  }
  int AfterUpdate() override { return journal_.Commit(); }
  void RollBack() { journal_.RollBack(); }

 private:
  storage::RollbackJournal journal_;
};

std::unique_ptr<storage::VariantLibrary> library;
std::unique_ptr<JournalGuard> guard;

// An update cut short by an error exit, a break or a signal is undone.
void RollBackUnfinishedUpdate() {
  if (guard) guard->RollBack();
}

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
  if (!create_if_missing) app::ErrorExit(sentence);
  if (!app::AskYesNo(textutil::JoinText({sentence, messages::kCreateQuestion}))) {
    app::ErrorExit(messages::kLibraryRefused);
  }
  textutil::WriteConsoleLine({messages::kCreating, messages::kLibraryWord, name});
  return storage::ModeCreate;
}

storage::OpenMode ModeForExisting(const std::string& name) {
  textutil::WriteConsoleLine({messages::kOpening, messages::kLibraryWord, name});
  if (storage::RollbackJournal::Recover(name) != 0) FileErrorExit(name);
  return storage::ModeOpenReadWrite;
}

}  // namespace

std::string LibraryName() {
  return textutil::ArgumentText(kLibraryArgument);
}

void FileErrorExit(std::string_view name) {
  app::ErrorExit(textutil::JoinText({messages::kFileError, name}));
}

storage::VariantLibrary& OpenLibrary(bool create_if_missing) {
  const std::string name = LibraryName();
  storage::OpenMode mode =
      LibraryExists(name) ? ModeForExisting(name) : ModeForMissing(name, create_if_missing);
  auto stream =
      std::make_unique<storage::BufferedFileStream>(name, mode, storage::kLibraryBufferSize);
  if (stream->Status() != storage::StatusOk) FileErrorExit(name);
  library = std::make_unique<storage::VariantLibrary>(std::move(stream));
  if (library->Status() != storage::StatusOk) FileErrorExit(name);
  guard = std::make_unique<JournalGuard>(name);
  platform::AddExitHook(RollBackUnfinishedUpdate);
  library->SetUpdateGuard(guard.get());
  storage::RegisterStreamType(model::VariantRegistration());
  return *library;
}

void CloseLibrary() {
  if (library->Close() != storage::StatusOk) FileErrorExit(LibraryName());
}

}  // namespace kelvor::commands
