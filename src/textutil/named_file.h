// Whole-file operations by name. Each is always performed, whatever error
// is pending, and reports its own failure by replacing the pending code.
#pragma once

#include <string_view>

namespace kelvor::textutil {

// Deletes the file of that name.
void NamedFileErase(std::string_view name);
// Gives the file a new name (zero-terminated); never replaces an existing
// file and fails across file systems.
void NamedFileRename(std::string_view old_name, const char* new_name);

}  // namespace kelvor::textutil
