// What the check and the recovery share: the library's bytes read whole
// under its lock, and the lines that name what is wrong with them.
#pragma once

#include <string>
#include <string_view>

#include "model/library_check.h"
#include "storage/file_lock.h"
#include "storage/library_open.h"

namespace kelvor::commands {

// A library file read whole, with the lock under which it was read, held
// while this lives: the library's own when it opened, otherwise a shared
// lock of the file.
struct LibraryBytes {
  storage::OpenedLibrary Opened;
  storage::FileLock Lock;
  std::string Bytes;
};

// Opens the library `name` for reading (OpenLibraryAsFound, which writes
// the opening line and rolls an unfinished update back) and reads its
// file; a file that cannot be read ends the program with the file error.
void ReadLibraryBytes(const std::string& name, LibraryBytes* read);

// "Вариант 7" for a variant's key, "Ключ" and the key for any other.
std::string EntryName(std::string_view key);
// The line that names the fault of the file as a whole.
std::string_view LayoutFaultLine(storage::LayoutFault fault);
// What is wrong with the entry, behind its name and the colon.
std::string EntryFaultText(const model::LibraryCheck& check, const model::FaultOfEntry& fault);

// Writes the line of every fault of the file as a whole.
void WriteLayoutFaults(const storage::LibrarySurvey& survey);

}  // namespace kelvor::commands
