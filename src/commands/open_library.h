// Opening the library a command works on.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "commands/lock_library.h"
#include "storage/file_lock.h"
#include "storage/rollback_journal.h"
#include "storage/variant_library.h"

namespace kelvor::commands {

// A library opened for a command: the library and the journal of its
// updates, which lives as long as the library. Every update is journalled,
// and rolled back if the program ends before it is complete. A library not
// closed before is closed when this goes. The library's lock is held as
// long as this lives.
class OpenedLibrary {
 public:
  OpenedLibrary(std::string name, std::unique_ptr<storage::VariantLibrary> library,
                storage::FileLock lock);
  OpenedLibrary(OpenedLibrary&&) = default;

  // The name as typed.
  const std::string& Name() const { return name_; }
  storage::VariantLibrary& Library() { return *library_; }
  // Ends the work on the library (VariantLibrary::Close) and gives the
  // stream's final status. A second Close gives it again.
  storage::StreamStatus Close();
  // The system's error code behind the stream's status, or 0.
  int SystemCause() const;
  // Ends the program with the file error of the library, after saying on
  // the standard error which file failed, the library or its journal, and
  // why, when the system gave a reason.
  [[noreturn]] void FailExit() const;

 private:
  // Given up last, after the library and its journal are done with.
  storage::FileLock lock_;
  std::string name_;
  // On the heap, so that the library's guard survives a move; outlives the
  // library, which may still write through it when it goes.
  std::unique_ptr<storage::RollbackJournal> journal_;
  std::unique_ptr<storage::VariantLibrary> library_;
};

// Opens the library `name`, or, when `create_if_missing` is set and the
// user agrees, creates it; writes the opening line. A name longer than 255
// characters is the file error before anything else. The library is locked
// for `use` first (lock_library.h), and a journal left by an interrupted
// run is rolled back. Ends the program through an error exit when the
// library cannot be used. A library created here is removed again if the
// program ends while it is empty, unless the command keeps it
// (KeepOwnFile) once its work is done.
OpenedLibrary OpenLibrary(const std::string& name, bool create_if_missing,
                          LibraryUse use = LibraryUse::Changing);

// Closes the library; a failure to write it ends the program with the file
// error line.
void CloseLibrary(OpenedLibrary& library);

// Ends the program with "Ошибка работы с файлом " and the name.
[[noreturn]] void FileErrorExit(std::string_view name);
// The same, after saying on the standard error why the file `name` could
// not be used: the system's code `error` (0: no reason is known).
[[noreturn]] void FileErrorExit(std::string_view name, int error);
// The file error of `name`, after saying why the file `failed` (another
// one, that the work on `name` needed) could not be used.
[[noreturn]] void FileErrorExit(std::string_view name, std::string_view failed, int error);

// The system's error code behind a stream's status, or 0: a stream that
// could not write all its bytes is told as a full disk.
int SystemCauseOf(storage::StreamStatus status, std::int16_t info);

}  // namespace kelvor::commands
