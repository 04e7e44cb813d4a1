// The waits of a command for the locks it needs: on the library it opens
// (storage/library_open.h), and, for pack, on the directory of its
// temporary file. Runs at once on one library therefore work one after
// another. A run that must wait for another says so once on the standard
// error; a break ends the wait.
#pragma once

#include <string>

namespace kelvor::commands {

// Says, once in a run whatever it waits for, that the run waits for the
// file `name` that another run holds.
void SayWaiting(const std::string& name);

// Locks the directory of pack's temporary file `temp_name` for the rest of
// the run, so that packs in one directory never share the file. Gives 0 or
// the system's error code, which it has told the user.
int HoldTempDirectory(const std::string& temp_name);

}  // namespace kelvor::commands
