// The locks a command holds while it works: on the library it opens, and,
// for pack, on the directory of its temporary file. Runs at once on one
// library therefore work one after another. A run that must wait for
// another says so once on the standard error; a break ends the wait.
#pragma once

#include <string>

#include "storage/file_lock.h"

namespace kelvor::commands {

// What a command does with its library: list and export read it, the
// other commands change it.
enum class LibraryUse { Reading, Changing };

// Locks the existing library file `name` for `use`: shared for reading,
// exclusive for changing; `access` is how the library is opened. False
// when no file has the name any more (a run this one waited for took it
// away). Any other failure ends the program with the file error.
bool LockLibrary(storage::FileLock& lock, const std::string& name, LibraryUse use,
                 platform::Access access = platform::Access::ReadWrite);

// Makes the library file `name` that the user agreed to create, unless
// another run made it meanwhile, and locks it exclusively. True when the
// file is empty; false when another run has stored its library in it.
bool LockNewLibrary(storage::FileLock& lock, const std::string& name);

// Rolls back the journal of an update that a run left unfinished, with the
// exclusive lock held: a run that only reads takes it for that while and
// then its shared lock again. A journal of another file is put aside and
// the user told so. Ends the program with the file error when the journal
// cannot be read or rolled back.
void RecoverJournal(storage::FileLock& lock, const std::string& name, LibraryUse use);

// Locks the directory of pack's temporary file `temp_name` for the rest of
// the run, so that packs in one directory never share the file. Gives 0 or
// the system's error code, which it has told the user.
int HoldTempDirectory(const std::string& temp_name);

}  // namespace kelvor::commands
