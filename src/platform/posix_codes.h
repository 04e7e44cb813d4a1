// What the platform's POSIX code shares: the error code a failed call
// gives, and the identity of an open file. Only platform sources include
// it.
#pragma once

#include <sys/stat.h>

#include <cerrno>

#include "platform/file.h"

namespace kelvor::platform {

// The error of the last call; EIO where the system left none.
inline int LastError() {
  const int error = errno;
  return error == 0 ? EIO : error;
}

inline FileId IdOf(const struct stat& st) {
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

inline FileFacts FactsOf(const struct stat& st) {
  FileKind kind = S_ISREG(st.st_mode)   ? FileKind::Regular
                  : S_ISDIR(st.st_mode) ? FileKind::Directory
                                        : FileKind::Other;
  return {kind, static_cast<std::uint64_t>(st.st_nlink)};
}

// The identity of the file `handle` is open on.
inline int IdentifyOpenFile(Handle handle, FileId* id) {
  struct stat st {};
  if (::fstat(handle, &st) != 0) return LastError();
  *id = IdOf(st);
  return 0;
}

}  // namespace kelvor::platform
