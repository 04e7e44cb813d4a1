// The name of a library's rollback journal: "<file>-journal" beside the
// file, or, for a name too long for that, a shortened name of its own.
#pragma once

#include <string>

namespace kelvor::storage {

// The journal's name for the library `library_name`, beside the file
// itself however it was reached: a run through a symbolic link and a run
// on the file's own name use the same journal.
std::string JournalNameFor(const std::string& library_name);

}  // namespace kelvor::storage
