#include "commands/open_library.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <initializer_list>
#include <string>

#include "commands/lock_library.h"
#include "commands/messages.h"
#include "commands/own_files.h"
#include "commands/pack_names.h"
#include "dialogue/dialogue.h"
#include "model/variant.h"
#include "platform/file.h"
#include "storage/stream_registry.h"
#include "textutil/console_line.h"
#include "textutil/diagnostics.h"
#include "textutil/strings.h"

namespace kelvor::commands {
namespace {

void Say(std::initializer_list<std::string_view> parts) {
  std::string text;
  for (std::string_view part : parts) text.append(part);
  textutil::SayOnStandardError(text);
}

// What the opening of the library `name` tells the user while it goes on.
class OpeningLines final : public storage::OpenObserver {
 public:
  explicit OpeningLines(const std::string& name) : name_(name) {}
  void Waiting() override { SayWaiting(name_); }
  void Found() override {
    textutil::WriteConsoleLine({messages::kOpening, messages::kLibraryWord, textutil::Name(name_)});
  }
  void JournalSetAside(const std::string& renamed) override {
    Say({name_, ": ", messages::kStaleJournal, renamed});
  }
  void ForeignJournal(const std::string& name) override { Say({name, messages::kNotAJournal}); }
  bool DropLeftoverName(std::uint64_t names) override;

 private:
  const std::string& name_;
};

std::string_view LastPart(std::string_view name) {
  const std::size_t slash = name.find_last_of('/');
  return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

// Whether the entry `entry` is a name of the file `file`.
bool NamesTheFile(const std::string& entry, const platform::FileId& file) {
  platform::FileId id;
  return platform::Files().IdentifyEntry(entry, &id) == 0 && id == file;
}

// A pack cut short between giving the old file the backup's name and
// putting the packed file in the library's place leaves the library with
// two names, its own and the backup's, both in the current directory. The
// backup's name goes, so that no change of the library ever changes a
// file the user could take for the backup; the library keeps its name
// (never the one it was reached by).
bool OpeningLines::DropLeftoverName(std::uint64_t names) {
  const PackNames pack = PackNamesFor(name_);
  std::string resolved;
  platform::FileId file;
  if (names != 2 || pack.Final == pack.Backup ||
      platform::Files().ResolveLink(name_, &resolved) != 0 ||
      platform::Files().Identify(name_, &file) != 0 || !NamesTheFile(pack.Final, file) ||
      !NamesTheFile(pack.Backup, file) || LastPart(resolved) == pack.Backup) {
    return false;
  }
  if (platform::Files().Erase(pack.Backup) != 0) return false;
  Say({pack.Backup, messages::kLeftoverBackup});
  return platform::Files().SyncDirectoryOf(pack.Backup) == 0;
}

// Makes the library file new, never through a symlink, as a file of the
// run's own that an end of the run removes while it is still empty. What
// has the name by now (another run made the library meanwhile) is used as
// it is.
void MakeNewLibrary(const std::string& name) {
  platform::Handle made = platform::kNoHandle;
  int e = MakeOwnFile(name, &made, Removal::WhileEmpty);
  if (e == 0) platform::Files().Close(made);
  if (e != 0 && e != EEXIST) FileErrorExit(name, e);
}

// Asks whether to create the missing library, and makes its file.
void CreateMissing(const std::string& name, bool create_if_missing) {
  const textutil::Message sentence({messages::kLibrary, textutil::Name(name), messages::kNotFound});
  if (!create_if_missing) dialogue::ErrorExit(sentence);
  textutil::Message question = sentence;
  question.Append(messages::kCreateQuestion);
  if (!dialogue::AskYesNo(question)) dialogue::ErrorExit(messages::kLibraryRefused);
  textutil::WriteConsoleLine({messages::kCreating, messages::kLibraryWord, textutil::Name(name)});
  MakeNewLibrary(name);
}

// The number of the variant whose key is `key`, or "" when it is no
// variant's.
std::string_view NumberOfKey(std::string_view key) {
  const std::string prefix = model::VariantKey(std::string_view());
  if (!key.starts_with(prefix)) return {};
  const std::string_view number = key.substr(prefix.size());
  const bool digits = !number.empty() && std::all_of(number.begin(), number.end(),
                                                     [](char c) { return c >= '0' && c <= '9'; });
  return digits ? number : std::string_view();
}

// "entry N of its index", and " (variant M)" when its key is a variant's.
std::string EntryWords(const storage::DamageNote& damage) {
  std::string words = textutil::JoinText(
      {messages::kEntryWord, textutil::IntToText(damage.Entry + 1), messages::kOfTheIndex});
  const std::string_view number = NumberOfKey(damage.Key);
  if (number.empty()) return words;
  return textutil::JoinText({words, messages::kVariantOpen, number, messages::kVariantClose});
}

std::string DamageText(const storage::DamageNote& damage) {
  using storage::Damage;
  switch (damage.Kind) {
    case Damage::NoHeader:
      return std::string(messages::kNoHeader);
    case Damage::BlockLength:
      return std::string(messages::kBlockLength);
    case Damage::IndexOutside:
      return std::string(messages::kIndexOutside);
    case Damage::IndexUnreadable:
      return std::string(messages::kIndexUnreadable);
    case Damage::EntryOutside:
      return textutil::JoinText(
          {messages::kEntryOutside, EntryWords(damage), messages::kEntryOutsideEnd});
    case Damage::Record:
      return textutil::JoinText(
          {messages::kRecordUnreadable, EntryWords(damage), messages::kRecordUnreadableEnd});
    case Damage::None:
      break;
  }
  return std::string(messages::kNotALibrary);
}

void RegisterVariants() {
  if (storage::FindStreamType(model::VariantTypeId) == nullptr) {
    storage::RegisterStreamType(model::VariantRegistration());
  }
}

}  // namespace

void FailExit(const OpenedLibrary& library) {
  FileErrorExit(library.Name(), library.FailedFile(), library.SystemCause());
}

void SayDamage(std::string_view name, const storage::DamageNote& damage) {
  Say({name, ": ", DamageText(damage)});
}

void SayRecordFailure(OpenedLibrary& library, std::int16_t position) {
  if (int cause = library.SystemCause()) return textutil::SayFileError(library.FailedFile(), cause);
  SayDamage(library.Name(),
            {storage::Damage::Record, position, library.Library().IndexKey(position)});
}

void RecordFailExit(OpenedLibrary& library, std::int16_t position) {
  SayRecordFailure(library, position);
  FileErrorExit(library.Name());
}

void SayLibraryFull(std::string_view name) {
  Say({name, ": ", messages::kFullStart, textutil::IntToText(storage::MaxItems),
       messages::kFullEnd});
}

void FileErrorExit(std::string_view name) {
  dialogue::ErrorExit({messages::kFileError, textutil::Name(name)});
}

void FileErrorExit(std::string_view name, int error) {
  FileErrorExit(name, name, error);
}

void FileErrorExit(std::string_view name, std::string_view failed, int error) {
  if (error != 0) textutil::SayFileError(failed, error);
  FileErrorExit(name);
}

OpenedLibrary OpenLibrary(const std::string& name, bool create_if_missing, LibraryUse use) {
  OpeningLines lines(name);
  OpenedLibrary opened;
  storage::OpenStatus status = storage::OpenLibrary(name, use, lines, &opened);
  if (status.Code == storage::OpenCode::Missing) {
    CreateMissing(name, create_if_missing);
    status = storage::OpenLibrary(name, LibraryUse::Creating, lines, &opened);
  }
  if (status.Code == storage::OpenCode::NotALibrary) SayDamage(name, status.Damage);
  if (status.Code == storage::OpenCode::NotAFile || status.Code == storage::OpenCode::OtherNames) {
    Say({name,
         status.Code == storage::OpenCode::NotAFile ? messages::kNotAFile : messages::kOtherNames});
    FileErrorExit(name);
  }
  if (!status.Ok()) FileErrorExit(name, status.Failed, status.Error);
  RegisterVariants();
  return opened;
}

storage::OpenStatus OpenLibraryAsFound(const std::string& name, OpenedLibrary* opened) {
  OpeningLines lines(name);
  storage::OpenStatus status = storage::OpenLibrary(name, LibraryUse::Reading, lines, opened);
  if (status.Code == storage::OpenCode::Missing) CreateMissing(name, false);
  if (!status.Ok() && status.Code != storage::OpenCode::NotALibrary) {
    FileErrorExit(name, status.Failed, status.Error);
  }
  RegisterVariants();
  return status;
}

void CloseLibrary(OpenedLibrary& library) {
  if (library.Close() != storage::StreamStatus::StatusOk) FailExit(library);
}

}  // namespace kelvor::commands
