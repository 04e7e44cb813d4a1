// The file requests of the rollback journal: reading and writing bytes at
// an offset, whole journal files, and putting a journal's old bytes back.
// Each gives 0 or the system's error code.
#pragma once

#include <cstdint>
#include <string>

#include "platform/file.h"

namespace kelvor::storage::journal {

// The `length` bytes at `offset`; EIO when the file ends before them.
int ReadAt(platform::Handle handle, std::int64_t offset, std::int64_t length, std::string* out);
int WriteAt(platform::Handle handle, std::int64_t offset, std::string_view bytes);
int SizeOf(platform::Handle handle, std::int64_t* size);
// The whole regular file `name`. Nothing else at the name is opened: a
// symbolic link is ELOOP, a directory EISDIR, any other kind of file
// EINVAL (see NoFileThere).
int ReadWhole(const std::string& name, std::string* out);
// Whether ReadWhole's `error` says that something other than a regular
// file has the name.
bool NoFileThere(int error);
// Deletes the file and makes that durable; one already gone (an earlier
// attempt erased it) counts as erased.
int EraseDurably(const std::string& name);
// Writes every piece of the valid journal `image` back into the library
// open on `library`, cuts it to its old length and makes it durable.
int Restore(platform::Handle library, const std::string& image);

}  // namespace kelvor::storage::journal
