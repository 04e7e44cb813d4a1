// A lock that a run holds on a library file (or on a directory) while it
// works on it: shared for the runs that only read, exclusive for the runs
// that change the file. Runs of the program at once on one library thus
// work one after another; a journal beside the library is hot only when no
// run holds the lock.
#pragma once

#include <functional>
#include <string>

#include "platform/file.h"

namespace kelvor::storage {

class FileLock {
 public:
  FileLock() = default;
  ~FileLock();
  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // Locks the file `name` leads to. A lock held so far is given up first.
  // When the lock cannot be had at once, `on_wait` is called and the run
  // waits for it. Once it is granted, the name must still lead to the
  // locked file (another run may have put a new file in its place while
  // this one waited); if it does not, the file the name leads to now is
  // locked instead. `create`: a missing file is made, empty. The file is
  // opened with `access`; a shared lock on a file that may only be read
  // is had with ReadOnly. Gives 0, ENOENT when no file has the name (any
  // more), or the system's code.
  int Acquire(const std::string& name, platform::LockKind kind, bool create,
              const std::function<void()>& on_wait,
              platform::Access access = platform::Access::ReadWrite);
  // Locks the directory that holds `name` in the same way.
  int AcquireDirectoryOf(const std::string& name, const std::function<void()>& on_wait);
  // Gives the lock up.
  void Release();

  bool Held() const { return handle_ != platform::kNoHandle; }
  // The handle the lock is on.
  platform::Handle SystemHandle() const { return handle_; }

 private:
  int LockHeld(platform::LockKind kind, const std::function<void()>& on_wait);
  int StillNamed(const std::string& name) const;

  platform::Handle handle_ = platform::kNoHandle;
};

}  // namespace kelvor::storage
