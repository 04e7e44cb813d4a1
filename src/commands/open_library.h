// Opening the library a command works on, and the file errors of the
// commands.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "storage/library_open.h"

namespace kelvor::commands {

using storage::LibraryUse;
using storage::OpenedLibrary;

// Opens the library `name` (storage::OpenLibrary) for `use` or, when
// `create_if_missing` is set and the user agrees, creates it; writes the
// opening line. Ends the program through an error exit when the library
// cannot be used. A library created here is removed again if the program
// ends while it is empty, unless the command keeps it (KeepOwnFile) once
// its work is done.
OpenedLibrary OpenLibrary(const std::string& name, bool create_if_missing,
                          LibraryUse use = LibraryUse::Changing);

// Opens the library `name` for reading as OpenLibrary does, but a file
// that holds no library or a damaged one is no error here: its status
// (NotALibrary) comes back, and nothing is open. Every other failure ends
// the program as OpenLibrary ends it.
storage::OpenStatus OpenLibraryAsFound(const std::string& name, OpenedLibrary* opened);

// Closes the library; a failure to write it ends the program with the file
// error line.
void CloseLibrary(OpenedLibrary& library);

// Ends the program with the file error of the library, after saying on the
// standard error which file failed, the library or its journal, and why,
// when the system gave a reason.
[[noreturn]] void FailExit(const OpenedLibrary& library);

// Says on the standard error what is wrong with the library `name`:
// "kelvor: NAME: " and the words for `damage`.
void SayDamage(std::string_view name, const storage::DamageNote& damage);
// Says why the record of the key at `position` could not be read: the
// system's reason, or, when it gave none, that the record is damaged.
void SayRecordFailure(OpenedLibrary& library, std::int16_t position);
// The file error of the library, after SayRecordFailure.
[[noreturn]] void RecordFailExit(OpenedLibrary& library, std::int16_t position);
// Says that the library `name` holds as many variants as a library can.
void SayLibraryFull(std::string_view name);

// Ends the program with "Ошибка работы с файлом " and the name.
[[noreturn]] void FileErrorExit(std::string_view name);
// The same, after saying on the standard error why the file `name` could
// not be used: the system's code `error` (0: no reason is known).
[[noreturn]] void FileErrorExit(std::string_view name, int error);
// The file error of `name`, after saying why the file `failed` (another
// one, that the work on `name` needed) could not be used.
[[noreturn]] void FileErrorExit(std::string_view name, std::string_view failed, int error);

}  // namespace kelvor::commands
