// Opening the library named on the command line, and the one open library
// of the run.
#pragma once

#include <string>

#include "storage/variant_library.h"

namespace kelvor::commands {

// Opens the library named by argument 2, or, when `create_if_missing` is
// set and the user agrees, creates it; writes the opening line. A journal
// left by an interrupted run is rolled back first. Every later update of
// the library is journalled, and rolled back if the program ends before it
// is complete. Ends the program through an error exit when the library
// cannot be used.
storage::VariantLibrary& OpenLibrary(bool create_if_missing);

// The library's name as typed (argument 2).
std::string LibraryName();

// Closes the library; a failure to write it ends the program with the file
// error line.
void CloseLibrary();

// Ends the program with "Ошибка работы с файлом " and the name.
[[noreturn]] void FileErrorExit(std::string_view name);

}  // namespace kelvor::commands
