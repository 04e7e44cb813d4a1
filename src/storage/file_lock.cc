#include "storage/file_lock.h"

#include <cerrno>
#include <utility>

namespace kelvor::storage {
namespace {

using platform::Files;

// As the library itself is opened: for reading and writing, never a wait
// at the opening (of a pipe, say), and a file of the name that cannot be
// written is refused here as it is there.
int OpenForLock(const std::string& name, bool create, platform::Access access,
                platform::Handle* handle) {
  if (create) return Files().OpenOrCreate(name, handle);
  return Files().Open(name, access, handle);
}

}  // namespace

FileLock::~FileLock() {
  Release();
}

FileLock::FileLock(FileLock&& other) noexcept
    : handle_(std::exchange(other.handle_, platform::kNoHandle)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    Release();
    handle_ = std::exchange(other.handle_, platform::kNoHandle);
  }
  return *this;
}

void FileLock::Release() {
  if (handle_ != platform::kNoHandle) Files().Close(handle_);
  handle_ = platform::kNoHandle;
}

int FileLock::Acquire(const std::string& name, platform::LockKind kind, bool create,
                      const std::function<void()>& on_wait, platform::Access access) {
  for (;;) {
    Release();
    if (int e = OpenForLock(name, create, access, &handle_)) {
      handle_ = platform::kNoHandle;
      return e;
    }
    int e = LockHeld(kind, on_wait);
    if (e == 0) e = StillNamed(name);
    if (e == 0) return 0;
    Release();
    // A file made and then renamed away by another run is made again.
    if (e != ESTALE && !(create && e == ENOENT)) return e;
  }
}

int FileLock::AcquireDirectoryOf(const std::string& name, const std::function<void()>& on_wait) {
  Release();
  if (int e = Files().OpenDirectoryOf(name, &handle_)) {
    handle_ = platform::kNoHandle;
    return e;
  }
  int e = LockHeld(platform::LockKind::Exclusive, on_wait);
  if (e != 0) Release();
  return e;
}

// Tries first; says that it waits only when it must.
int FileLock::LockHeld(platform::LockKind kind, const std::function<void()>& on_wait) {
  int e = Files().Lock(handle_, kind, false);
  if (e != EWOULDBLOCK && e != EAGAIN) return e;
  if (on_wait) on_wait();
  return Files().Lock(handle_, kind, true);
}

// ESTALE when the name leads to another file than the locked one.
int FileLock::StillNamed(const std::string& name) const {
  platform::FileId locked, named;
  if (int e = Files().IdentifyHandle(handle_, &locked)) return e;
  if (int e = Files().Identify(name, &named)) return e;
  return locked == named ? 0 : ESTALE;
}

}  // namespace kelvor::storage
