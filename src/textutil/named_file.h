// Whole-file operations by name. Each is always performed, whatever error
// is pending, and reports its own failure by replacing the pending code.
#pragma once

#include <string_view>

#include "platform/file.h"

namespace kelvor::textutil {

class NamedFile {
 public:
  NamedFile() = default;
  ~NamedFile();  // releases a file left open
  NamedFile(const NamedFile&) = delete;
  NamedFile& operator=(const NamedFile&) = delete;

  bool IsOpen() const { return handle_ != platform::kNoHandle; }

 private:
  friend void NamedFileOpen(NamedFile& file, std::string_view name);
  friend void NamedFileClose(NamedFile& file);

  platform::Handle handle_ = platform::kNoHandle;
};

// Opens an existing file for reading and writing: a missing or read-only
// file fails.
void NamedFileOpen(NamedFile& file, std::string_view name);
// Releases the file; 103 when it is not open.
void NamedFileClose(NamedFile& file);
// Deletes the file of that name.
void NamedFileErase(std::string_view name);
// Gives the file a new name (zero-terminated); never replaces an existing
// file and fails across file systems.
void NamedFileRename(std::string_view old_name, const char* new_name);

}  // namespace kelvor::textutil
