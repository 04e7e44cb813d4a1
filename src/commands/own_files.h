// Files the program makes for itself next to the ones it is asked for: the
// packed copy, the export written beside its target, a library that the
// add command creates. Each is made new and never through a symlink. Until
// it has its place it is noted as the run's own, and an end of the program
// before that (an error exit, a break, a signal) removes it again, if the
// name still leads to that very file. Nothing the run did not make is ever
// removed here.
//
// Also the tests of whether two names lead to one file.
#pragma once

#include <string>

#include "platform/file.h"

namespace kelvor::commands {

// Which of the run's files an end of the program removes.
enum class Removal {
  Always,
  WhileEmpty,  // only while it holds no byte, as when it was made
};

// Creates `name` as a new file, open for reading and writing, and notes it
// as the run's own. Gives 0 or the system's code: EEXIST for anything at
// the name, which is left as it is.
int MakeOwnFile(const std::string& name, platform::Handle* handle,
                Removal removal = Removal::Always);
// Notes the file open on `handle`, found at `name`, as the run's own, as
// if it had been made here; 0 or the system's code.
int AdoptOwnFile(const std::string& name, platform::Handle handle);
// The run's file `from` was given the name `to`: an end of the program
// removes it there, while the name still leads to it.
void MoveOwnFile(const std::string& from, const std::string& to);
// The run's file of that name has its place: it stays, whatever follows.
void KeepOwnFile(const std::string& name);

// Whether the two names lead to one file, through symlinks too.
bool SameFile(const std::string& a, const std::string& b);
// Whether the two names are themselves entries of one file: a symlink is a
// file of its own here, not the file it leads to.
bool SameEntry(const std::string& a, const std::string& b);
// Makes the data of the file `name` durable; 0 or the system's code.
int SyncFile(const std::string& name);

}  // namespace kelvor::commands
