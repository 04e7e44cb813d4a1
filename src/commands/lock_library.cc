#include "commands/lock_library.h"

#include <cerrno>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "commands/messages.h"
#include "commands/open_library.h"
#include "commands/own_files.h"
#include "platform/file.h"
#include "storage/rollback_journal.h"
#include "textutil/diagnostics.h"

namespace kelvor::commands {
namespace {

using platform::LockKind;

void Say(std::initializer_list<std::string_view> parts) {
  std::string text;
  for (std::string_view part : parts) text.append(part);
  textutil::SayOnStandardError(text);
}

// Once in a run, whatever it waits for.
void SayWaiting(const std::string& name) {
  static bool said = false;
  if (said) return;
  said = true;
  Say({name, messages::kInUseWaiting});
}

LockKind KindFor(LibraryUse use) {
  return use == LibraryUse::Reading ? LockKind::Shared : LockKind::Exclusive;
}

// Locks again, as a run that finds the library must.
void Relock(storage::FileLock& lock, const std::string& name, LockKind kind) {
  if (int e = lock.Acquire(name, kind, false, [&] { SayWaiting(name); })) FileErrorExit(name, e);
}

void RecoverHeld(const std::string& name, LibraryUse use) {
  storage::RollbackJournal::Recovery found;
  int e = storage::RollbackJournal::Recover(name, &found);
  if (!found.set_aside.empty()) Say({name, ": ", messages::kStaleJournal, found.set_aside});
  if (!found.foreign.empty() && use == LibraryUse::Changing) {
    Say({found.foreign, messages::kNotAJournal});
  }
  if (e != 0) FileErrorExit(name, found.failed, e);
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

}  // namespace

bool LockLibrary(storage::FileLock& lock, const std::string& name, LibraryUse use,
                 platform::Access access) {
  int e = lock.Acquire(
      name, KindFor(use), false, [&] { SayWaiting(name); }, access);
  if (e == ENOENT) return false;
  if (e != 0) FileErrorExit(name, e);
  return true;
}

bool LockNewLibrary(storage::FileLock& lock, const std::string& name) {
  MakeNewLibrary(name);
  int e = lock.Acquire(name, LockKind::Exclusive, false, [&] { SayWaiting(name); });
  std::int64_t size = 0;
  if (e == 0) e = platform::Files().Seek(lock.SystemHandle(), 0, platform::SeekFrom::End, &size);
  if (e != 0) FileErrorExit(name, e);
  return size == 0;
}

void RecoverJournal(storage::FileLock& lock, const std::string& name, LibraryUse use) {
  if (use == LibraryUse::Changing) return RecoverHeld(name, use);
  while (storage::RollbackJournal::Pending(name)) {
    Relock(lock, name, LockKind::Exclusive);
    RecoverHeld(name, use);
    Relock(lock, name, LockKind::Shared);
  }
}

int HoldTempDirectory(const std::string& temp_name) {
  static storage::FileLock held;
  int e = held.AcquireDirectoryOf(temp_name, [&] { SayWaiting(temp_name); });
  if (e != 0) textutil::SayFileError(temp_name, e);
  return e;
}

}  // namespace kelvor::commands
