#include <cerrno>
#include <cstdint>
#include <memory>

#include "commands/commands.h"
#include "commands/lock_library.h"
#include "commands/messages.h"
#include "commands/open_library.h"
#include "commands/own_files.h"
#include "commands/pack_names.h"
#include "dialogue/dialogue.h"
#include "platform/file.h"
#include "platform/process.h"
#include "storage/file_stream.h"
#include "textutil/console_line.h"
#include "textutil/diagnostics.h"
#include "textutil/strings.h"

namespace kelvor::commands {
namespace {

using platform::Files;

// The temporary file: made new, or, when one is left from an earlier run,
// that file reused if it is a plain file of its own (a regular file of one
// name, reached without a symlink), emptied first. Only a file this run
// made or emptied is removed when the run ends before the packed copy has
// taken the library's place.
int OpenTemp(const std::string& temp, platform::Handle* handle) {
  int error = MakeOwnFile(temp, handle);
  if (error != EEXIST) return error;
  platform::HeldInterrupts held;
  if ((error = Files().OpenRegular(temp, platform::Access::ReadWrite, handle)) != 0) return error;
  if ((error = AdoptOwnFile(temp, *handle)) == 0) error = Files().Truncate(*handle, 0);
  if (error != 0) Files().Close(*handle);
  return error;
}

// The packed copy is written straight through, in blocks of this size.
constexpr std::uint16_t kCopyBufferSize = 32768;

// The packed copy of the library in the temporary file, made durable.
void CopyIntoTemp(OpenedLibrary& opened) {
  const std::string& name = opened.Name();
  storage::VariantLibrary& library = opened.Library();
  const std::string temp(kTempName);
  platform::Handle handle = platform::kNoHandle;
  if (SameFile(name, temp) || HoldTempDirectory(temp) != 0)
    dialogue::ErrorExit(messages::kTempError);
  if (int error = OpenTemp(temp, &handle)) {
    textutil::SayFileError(temp, error);
    dialogue::ErrorExit(messages::kTempError);
  }
  auto stream = std::make_unique<storage::BufferedFileStream>(handle, kCopyBufferSize);
  library.SetUpdateGuard(nullptr);  // the library's own file is not written
  std::unique_ptr<storage::ObjectStream> old = library.SwitchStream(std::move(stream), true);
  // A record that could not be read, or that does not end where its entry
  // says, leaves the old file's stream in error.
  bool read_whole = old->Status() == storage::StreamStatus::StatusOk;
  int read_error = storage::SystemCauseOf(old->Status(), old->StatusInfo());
  old.reset();
  bool written = opened.Close() == storage::StreamStatus::StatusOk;
  if (!read_whole && read_error == 0) SayDamage(name, library.Damaged());
  if (!read_whole) FileErrorExit(name, read_error);
  if (!written) FileErrorExit(name, temp, opened.SystemCause());
  if (int error = SyncFile(temp)) FileErrorExit(name, temp, error);
}

// What could not be done: the name the error line gives (none when all
// went well), the file whose request failed, and the system's code.
struct Failed {
  std::string Name;
  std::string File;
  int Error = 0;
};

// The failure of the last rename or link of `file`, or none.
Failed Unless(int error, const std::string& name, const std::string& file) {
  if (error == 0) return {};
  return Failed{name, file, error};
}

// A backup name that is the library's own entry keeps it. Anything else
// there gives way, a symlink too (the link goes, not what it leads to), so
// that the backup is a file of its own holding the old bytes.
bool BackupIsTheLibrary(const std::string& name, const PackNames& names) {
  return SameEntry(name, names.Backup);
}

// Whether the entry of the final name is itself the library's file, not a
// symlink to it.
bool FinalIsTheLibraryFile(const std::string& name, const PackNames& names) {
  platform::FileId final_id, library_id;
  return Files().IdentifyEntry(names.Final, &final_id) == 0 &&
         Files().Identify(name, &library_id) == 0 && final_id == library_id;
}

bool CannotExchange(int error) {
  return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}

// Where names cannot trade places: the old file gets the backup's name as
// a second one, and the packed file replaces it under the library's name.
// A second name that would outlive a failed rename goes again.
Failed LinkThenRename(const std::string& name, const PackNames& names) {
  const std::string temp(kTempName);
  Files().Erase(names.Backup);
  if (int e = Files().Link(name, names.Backup)) return Failed{name, names.Backup, e};
  Failed failed = Unless(Files().RenameReplace(temp, names.Final), temp, temp);
  if (!failed.Name.empty()) Files().Erase(names.Backup);
  return failed;
}

// The packed file takes the backup's name, then trades places with the
// library in one step: at no moment is the backup another name of the
// library, and the library's name always leads to its old or its new
// bytes. Should the trade fail, the packed file goes back.
Failed TradePlaces(const std::string& name, const PackNames& names) {
  const std::string temp(kTempName);
  if (int e = Files().RenameReplace(temp, names.Backup)) return Failed{name, names.Backup, e};
  MoveOwnFile(temp, names.Backup);
  int e = Files().Exchange(names.Backup, names.Final);
  if (e == 0) return {};
  if (Files().RenameReplace(names.Backup, temp) == 0) MoveOwnFile(names.Backup, temp);
  if (CannotExchange(e)) return LinkThenRename(name, names);
  return Failed{temp, temp, e};
}

// The packed file replaces the library under its own name, the old file
// stays as the backup.
Failed ReplaceInPlace(const std::string& name, const PackNames& names) {
  if (BackupIsTheLibrary(name, names)) {
    const std::string temp(kTempName);
    return Unless(Files().RenameReplace(temp, names.Final), temp, temp);
  }
  if (FinalIsTheLibraryFile(name, names)) return TradePlaces(name, names);
  return LinkThenRename(name, names);
}

// The library moves to the backup name, then the packed file takes the
// final name; neither replaces an existing file.
Failed RenameBoth(const std::string& name, const PackNames& names) {
  Failed failed;
  if (!BackupIsTheLibrary(name, names)) {
    Files().Erase(names.Backup);
    int e = Files().Rename(name, names.Backup);
    failed = Unless(e, name, e == EXDEV ? name : names.Backup);
  }
  const std::string temp(kTempName);
  Failed second = Unless(Files().Rename(temp, names.Final), temp, names.Final);
  return failed.Name.empty() ? second : failed;
}

// The renames, which a signal does not part: it ends the run once they are
// done, and then removes the packed copy if it has not taken the library's
// place. Without a signal, whatever became of it is kept from here on.
Failed Rename(const std::string& name, const PackNames& names) {
  Failed failed;
  {
    platform::HeldInterrupts held;
    failed = SameFile(name, names.Final) ? ReplaceInPlace(name, names) : RenameBoth(name, names);
  }
  KeepOwnFile(std::string(kTempName));
  KeepOwnFile(names.Backup);
  return failed;
}

// Says why the renames failed: a library elsewhere on another file system
// cannot be moved here as the backup.
void SayWhy(const Failed& failed) {
  if (failed.Error != EXDEV) return textutil::SayFileError(failed.File, failed.Error);
  textutil::SayOnStandardError(textutil::JoinText(
      {failed.File, ": ", textutil::SystemErrorText(EXDEV), messages::kPackHere}));
}

}  // namespace

void PackCommand(const std::string& library_name) {
  textutil::WriteConsoleLine({messages::kPackHeading, textutil::Name(library_name)});
  OpenedLibrary opened = OpenLibrary(library_name, false, LibraryUse::Packing);
  CopyIntoTemp(opened);
  PackNames names = PackNamesFor(library_name);
  Failed failed = Rename(library_name, names);
  // Renames that may not survive a power cut are no success either: the
  // current directory, and the one a library from elsewhere moved out of.
  bool elsewhere = library_name.find('/') != std::string::npos;
  int unsynced = Files().SyncDirectoryOf(names.Final);
  if (unsynced == 0 && elsewhere) unsynced = Files().SyncDirectoryOf(library_name);
  if (failed.Name.empty()) failed = Unless(unsynced, library_name, library_name);
  if (!failed.Name.empty()) {
    SayWhy(failed);
    FileErrorExit(failed.Name);
  }
  textutil::WriteConsoleLine({messages::kDone});
}

}  // namespace kelvor::commands
