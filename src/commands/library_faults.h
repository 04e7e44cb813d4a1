// What the check and the recovery share: the library's file read where
// its bytes lie under its lock, and the lines that name what is wrong with
// them.
#pragma once

#include <string>
#include <string_view>

#include "model/library_check.h"
#include "platform/file.h"
#include "storage/file_blocks.h"
#include "storage/file_lock.h"
#include "storage/library_open.h"

namespace kelvor::commands {

// A file open for reading, its bytes read at a position; the first
// refusal is kept, and every read after it gives nothing.
class FileReading final : public storage::ByteSource {
 public:
  FileReading() = default;
  FileReading(const FileReading&) = delete;
  FileReading& operator=(const FileReading&) = delete;
  ~FileReading() override;
  // Opens the file and measures it; 0 or the system's code.
  int Open(const std::string& name);
  std::int64_t Size() const override { return size_; }
  std::size_t ReadAt(void* destination, std::size_t count, std::int64_t at) const override;
  int Error() const { return error_; }

 private:
  platform::Handle handle_ = platform::kNoHandle;
  std::int64_t size_ = 0;
  mutable int error_ = 0;
};

// A library file to read, with the lock under which it is read, held
// while this lives: the library's own when it opened, otherwise a shared
// lock of the file.
struct LibraryBytes {
  storage::OpenedLibrary Opened;
  storage::FileLock Lock;
  FileReading File;
};

// Opens the library `name` for reading (OpenLibraryAsFound, which writes
// the opening line and rolls an unfinished update back) and its file; a
// file that cannot be opened ends the program with the file error.
void ReadLibraryBytes(const std::string& name, LibraryBytes* read);
// Ends the program with the file error when a read of the file was refused.
void EndOnReadError(const std::string& name, const LibraryBytes& read);

// "Вариант 7" for a variant's key, "Ключ" and the key for any other.
std::string EntryName(std::string_view key);
// The line that names the fault of the file as a whole.
std::string_view LayoutFaultLine(storage::LayoutFault fault);
// What is wrong with the entry, behind its name and the colon.
std::string EntryFaultText(const model::LibraryCheck& check, const model::FaultOfEntry& fault);

// Writes the line of every fault of the file as a whole.
void WriteLayoutFaults(const storage::LibrarySurvey& survey);

}  // namespace kelvor::commands
