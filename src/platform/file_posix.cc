// The real file system: POSIX calls, whose errno becomes the code each
// request gives.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>

#include "platform/file.h"
#include "platform/posix_codes.h"
#include "platform/process.h"

namespace kelvor::platform {
namespace {

// One of the three bits is enough to count as writable: mode 0444 has none and is refused, 0464
// passes. The mode is tested because the superuser's open succeeds without any of them.
constexpr mode_t kWriteBits = S_IWUSR | S_IWGRP | S_IWOTH;

// A noted signal ends the program at the start of a request, or while a
// call waits and has done nothing yet, never between the system's work and
// the caller's account of it: a buffer that was written out is never
// written again by the exit hooks.

// A call that was interrupted before it did anything, to be made again.
bool Interrupted() {
  // Leaves errno as it is when it returns false, so the caller can still take the failure from
  // LastError.
  if (errno != EINTR) return false;
  CheckInterrupt();
  return true;
}

// A file without write permission bits counts as read-only.
int RefuseReadOnly(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return LastError();
  if (S_ISDIR(st.st_mode)) return EISDIR;
  // The mode bits count for regular files only; a device without them is let through.
  if (S_ISREG(st.st_mode) && (st.st_mode & kWriteBits) == 0) return EACCES;
  return 0;
}

// Needed for reading, since a read-only open of a directory succeeds.
int RefuseDirectory(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return LastError();
  return S_ISDIR(st.st_mode) ? EISDIR : 0;
}

// A regular file of one name; for writing, not a read-only one.
int RefuseUnlessRegular(int fd, Access access) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return LastError();
  if (S_ISDIR(st.st_mode)) return EISDIR;
  if (!S_ISREG(st.st_mode)) return EINVAL;
  // Asked of the open descriptor, so the answer holds for the file actually opened, whatever its
  // name leads to by now.
  if (st.st_nlink > 1) return EMLINK;
  if (access == Access::ReadWrite && (st.st_mode & kWriteBits) == 0) return EACCES;
  return 0;
}

// A regular file, of any number of names.
int RefuseUnlessPlain(const struct stat& st) {
  // Can be met only with facts from lstat; those of an open descriptor describe the file behind a
  // link.
  if (S_ISLNK(st.st_mode)) return ELOOP;
  if (S_ISDIR(st.st_mode)) return EISDIR;
  return S_ISREG(st.st_mode) ? 0 : EINVAL;
}

int OpenFd(const std::string& name, int flags, Handle* handle) {
  int fd;
  do {
    // The descriptor is not passed on to programs started later, and opening a terminal does not
    // make it the controlling one. The mode 0666 matters only with O_CREAT and is narrowed by the
    // umask.
    fd = ::open(name.c_str(), flags | O_CLOEXEC | O_NOCTTY, 0666);
  } while (fd < 0 && Interrupted());
  if (fd < 0) return LastError();
  *handle = fd;
  return 0;
}

// The error arrives as a value, worked out before the close, so the close cannot overwrite it
// through errno.
int CloseWith(int fd, int error) {
  ::close(fd);
  return error;
}

// Gives "a" for "a/b", "." for "b" and "/" for "/b"; without the case for slash 0 the last would
// be an empty name.
std::string DirectoryOf(const std::string& name) {
  auto slash = name.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return name.substr(0, slash);
}

// Holds no state of its own. Requests that open a file set the caller's handle to kNoHandle first
// and fill it only once the checks have passed, so a refused file leaves no handle behind. Close
// and IsCharDevice do not look for a noted signal.
class PosixFileSystem final : public FileSystem {
 public:
  int Create(const std::string& name, Handle* handle) override {
    CheckInterrupt();
    *handle = kNoHandle;
    int fd = kNoHandle;
    // O_EXCL tells a new file from an existing one. Only EEXIST leads on to the steps below; a new
    // file needs no check and no emptying.
    int error = OpenFd(name, O_RDWR | O_CREAT | O_EXCL, &fd);
    if (error != EEXIST) {
      if (error == 0) *handle = fd;
      return error;
    }
    // Opened without O_TRUNC, which would empty a read-only file before RefuseReadOnly could turn
    // it down.
    if ((error = OpenFd(name, O_RDWR, &fd)) != 0) return error;
    if ((error = RefuseReadOnly(fd)) != 0) return CloseWith(fd, error);
    // EINVAL is let pass because ftruncate gives it for things that have no length to set, such as
    // a character device.
    if ((error = Truncate(fd, 0)) != 0 && error != EINVAL) return CloseWith(fd, error);
    *handle = fd;
    return 0;
  }

  int Open(const std::string& name, Access access, Handle* handle) override {
    CheckInterrupt();
    *handle = kNoHandle;
    int fd = kNoHandle;
    int error = OpenFd(name, access == Access::ReadWrite ? O_RDWR : O_RDONLY, &fd);
    if (error != 0) return error;
    error = access == Access::ReadWrite ? RefuseReadOnly(fd) : RefuseDirectory(fd);
    if (error != 0) return CloseWith(fd, error);
    *handle = fd;
    return 0;
  }

  int Read(Handle handle, void* dst, std::size_t count, std::size_t* got) override {
    CheckInterrupt();
    *got = 0;
    ssize_t n;
    // Only a failed call is repeated. A short read is handed over as it is, and the caller asks
    // again for the rest.
    do {
      n = ::read(handle, dst, count);
    } while (n < 0 && Interrupted());
    if (n < 0) return LastError();
    *got = static_cast<std::size_t>(n);
    return 0;
  }

  int ReadAt(Handle handle, void* dst, std::size_t count, std::int64_t offset,
             std::size_t* got) override {
    CheckInterrupt();
    *got = 0;
    ssize_t n;
    do {
      n = ::pread(handle, dst, count, static_cast<off_t>(offset));
    } while (n < 0 && Interrupted());
    if (n < 0) return LastError();
    *got = static_cast<std::size_t>(n);
    return 0;
  }

  // Once some bytes are written, an interruption only resumes the rest.
  int Write(Handle handle, const void* src, std::size_t count, std::size_t* put) override {
    CheckInterrupt();
    *put = 0;
    const char* bytes = static_cast<const char*>(src);
    // If 4 of 10 bytes go out, the next round writes 6 from offset 4; should that fail, *put stays
    // 4. A count of 0 makes no system call.
    while (*put < count) {
      ssize_t n = ::write(handle, bytes + *put, count - *put);
      if (n < 0 && (*put > 0 ? errno == EINTR : Interrupted())) continue;
      if (n < 0) return LastError();
      // A write that takes nothing counts as a full disk; going round again could loop forever.
      if (n == 0) return ENOSPC;
      *put += static_cast<std::size_t>(n);
    }
    return 0;
  }

  int Seek(Handle handle, std::int64_t offset, SeekFrom from, std::int64_t* position) override {
    CheckInterrupt();
    int whence = from == SeekFrom::Start     ? SEEK_SET
                 : from == SeekFrom::Current ? SEEK_CUR
                                             : SEEK_END;
    off_t result = ::lseek(handle, static_cast<off_t>(offset), whence);
    if (result < 0) return LastError();
    *position = static_cast<std::int64_t>(result);
    return 0;
  }

  int Truncate(Handle handle, std::int64_t length) override {
    CheckInterrupt();
    int rc;
    do {
      rc = ::ftruncate(handle, static_cast<off_t>(length));
    } while (rc != 0 && Interrupted());
    return rc == 0 ? 0 : LastError();
  }

  int Sync(Handle handle) override {
    CheckInterrupt();
    int rc;
    do {
      rc = ::fsync(handle);
    } while (rc != 0 && Interrupted());
    return rc == 0 ? 0 : LastError();
  }

  int StartWriteback(Handle handle, std::int64_t offset, std::int64_t length) override {
    CheckInterrupt();
    // This flag alone starts the writing without waiting for it. A length of 0 means up to the end
    // of the file.
    return ::sync_file_range(handle, static_cast<off_t>(offset), static_cast<off_t>(length),
                             SYNC_FILE_RANGE_WRITE) == 0
               ? 0
               : LastError();
  }

  // An interrupted close is not repeated: the number may already belong to another file, which a
  // second close would hit.
  int Close(Handle handle) override {
    // The descriptor is released even when close reports an error.
    return ::close(handle) == 0 || errno == EINTR ? 0 : LastError();
  }

  int Erase(const std::string& name) override {
    CheckInterrupt();
    return ::unlink(name.c_str()) == 0 ? 0 : LastError();
  }

  int Rename(const std::string& from, const std::string& to) override {
    CheckInterrupt();
    // The flag makes the check for an existing name and the renaming one step, so no other program
    // can slip a file in between.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    // Only these codes mean that the flag is not supported; others, such as EEXIST and EXDEV, are
    // the answer. The fallback keeps the promise too, as link refuses an existing name.
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return LastError();
    // The file system refuses the flag: a second name, then drop the first.
    if (::link(from.c_str(), to.c_str()) != 0) return LastError();
    // When the old name cannot be dropped, the new one is taken back so that the file keeps a
    // single name. The error is saved first, since the second unlink may change errno.
    if (::unlink(from.c_str()) != 0) {
      int error = LastError();
      ::unlink(to.c_str());
      return error;
    }
    return 0;
  }

  int RenameReplace(const std::string& from, const std::string& to) override {
    CheckInterrupt();
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : LastError();
  }

  int Link(const std::string& from, const std::string& to) override {
    CheckInterrupt();
    return ::link(from.c_str(), to.c_str()) == 0 ? 0 : LastError();
  }

  int Exchange(const std::string& one, const std::string& other) override {
    CheckInterrupt();
    // There is no fallback here: a chain of plain renames would not be atomic.
    return ::renameat2(AT_FDCWD, one.c_str(), AT_FDCWD, other.c_str(), RENAME_EXCHANGE) == 0
               ? 0
               : LastError();
  }

  int SyncDirectoryOf(const std::string& name) override {
    Handle fd = kNoHandle;
    // A directory can be opened only for reading, which is enough for fsync.
    int error = OpenFd(DirectoryOf(name), O_RDONLY | O_DIRECTORY, &fd);
    if (error != 0) return error;
    error = Sync(fd);
    ::close(fd);
    return error;
  }

  int Identify(const std::string& name, FileId* id) override {
    CheckInterrupt();
    struct stat st {};
    // Follows a symbolic link to its file, where IdentifyEntry uses lstat and identifies the link
    // itself.
    if (::stat(name.c_str(), &st) != 0) return LastError();
    *id = IdOf(st);
    return 0;
  }

  bool IsCharDevice(Handle handle) override {
    struct stat st {};
    // A handle that fstat refuses counts as no character device.
    return ::fstat(handle, &st) == 0 && S_ISCHR(st.st_mode);
  }

  // ---- Files the program makes for itself ----

  int CreateNew(const std::string& name, Handle* handle) override {
    CheckInterrupt();
    *handle = kNoHandle;
    return OpenFd(name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, handle);
  }

  // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; it
  // changes nothing for the regular file that alone is accepted.
  int OpenRegular(const std::string& name, Access access, Handle* handle) override {
    CheckInterrupt();
    *handle = kNoHandle;
    int fd = kNoHandle;
    int flags = (access == Access::ReadWrite ? O_RDWR : O_RDONLY) | O_NOFOLLOW | O_NONBLOCK;
    if (int error = OpenFd(name, flags, &fd)) return error;
    // The checks come after the opening and look at the descriptor, so exchanging the name
    // meanwhile cannot mislead them.
    if (int error = RefuseUnlessRegular(fd, access)) return CloseWith(fd, error);
    *handle = fd;
    return 0;
  }

  int IdentifyHandle(Handle handle, FileId* id) override {
    CheckInterrupt();
    return IdentifyOpenFile(handle, id);
  }

  int IdentifyEntry(const std::string& name, FileId* id) override {
    CheckInterrupt();
    struct stat st {};
    if (::lstat(name.c_str(), &st) != 0) return LastError();
    *id = IdOf(st);
    return 0;
  }

  // ---- Locks, and the files a lock or a journal is about ----

  int Lock(Handle handle, LockKind kind, bool wait) override {
    CheckInterrupt();
    int operation = (kind == LockKind::Shared ? LOCK_SH : LOCK_EX) | (wait ? 0 : LOCK_NB);
    int rc;
    // A wait broken off by a signal that does not end the program starts again from the beginning.
    do {
      rc = ::flock(handle, operation);
    } while (rc != 0 && Interrupted());
    return rc == 0 ? 0 : LastError();
  }

  int OpenOrCreate(const std::string& name, Handle* handle) override {
    CheckInterrupt();
    *handle = kNoHandle;
    return OpenFd(name, O_RDWR | O_CREAT, handle);
  }

  // The kind is looked at before the opening, and again on what was opened,
  // in case another file took the name between the two.
  int OpenNoFollow(const std::string& name, Handle* handle) override {
    CheckInterrupt();
    *handle = kNoHandle;
    struct stat st {};
    // Looking first keeps a FIFO or a device from being opened at all, as an open can itself have
    // effects on them.
    if (::lstat(name.c_str(), &st) != 0) return LastError();
    if (int error = RefuseUnlessPlain(st)) return error;
    int fd = kNoHandle;
    // The flags cover a change of the name since lstat: a symbolic link fails with ELOOP, and a
    // FIFO opens without waiting, to be refused below.
    if (int error = OpenFd(name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK, &fd)) return error;
    if (::fstat(fd, &st) != 0) return CloseWith(fd, LastError());
    if (int error = RefuseUnlessPlain(st)) return CloseWith(fd, error);
    *handle = fd;
    return 0;
  }

  int Inspect(const std::string& name, FileFacts* facts) override {
    CheckInterrupt();
    struct stat st {};
    if (::stat(name.c_str(), &st) != 0) return LastError();
    *facts = FactsOf(st);
    return 0;
  }

  int InspectHandle(Handle handle, FileFacts* facts) override {
    CheckInterrupt();
    struct stat st {};
    if (::fstat(handle, &st) != 0) return LastError();
    *facts = FactsOf(st);
    return 0;
  }

  int OpenDirectoryOf(const std::string& name, Handle* handle) override {
    CheckInterrupt();
    *handle = kNoHandle;
    return OpenFd(DirectoryOf(name), O_RDONLY | O_DIRECTORY, handle);
  }

  int ResolveLink(const std::string& name, std::string* resolved) override {
    CheckInterrupt();
    struct stat st {};
    if (::lstat(name.c_str(), &st) != 0) return LastError();
    // A name that is no link comes back unchanged, so a relative one stays relative.
    if (!S_ISLNK(st.st_mode)) return *resolved = name, 0;
    // Given a null buffer, realpath allocates the result with malloc, hence free as the deleter. A
    // link that leads nowhere makes it fail.
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(name.c_str(), nullptr), &std::free);
    if (!real) return LastError();
    *resolved = real.get();
    return 0;
  }
};

// Null stands for the real file system. The pointer does not own what it points to.
FileSystem* current = nullptr;

}  // namespace

// Never destroyed, so that objects torn down at the end of the process can
// still write out what they hold.
FileSystem& RealFiles() {
  // Built in place in static storage: the object is made at the first call, and no destructor is
  // registered for the end of the process.
  alignas(PosixFileSystem) static unsigned char storage[sizeof(PosixFileSystem)];
  static FileSystem* real = ::new (storage) PosixFileSystem;
  return *real;
}

FileSystem& Files() {
  return current != nullptr ? *current : RealFiles();
}

FileSystem* ReplaceFiles(FileSystem* files) {
  // Taken through Files(), so it is never null; at first it is the real file system, and passing
  // it back later restores the earlier state.
  FileSystem* previous = &Files();
  current = files;
  return previous;
}

int ReadAtOffThread(Handle handle, void* dst, std::size_t count, std::int64_t offset,
                    std::size_t* got) {
  *got = 0;
  ssize_t n;
  // Repeats on EINTR directly instead of through Interrupted, whose CheckInterrupt could end the
  // program from the helper thread.
  do {
    n = ::pread(handle, dst, count, static_cast<off_t>(offset));
  } while (n < 0 && errno == EINTR);
  if (n < 0) return LastError();
  *got = static_cast<std::size_t>(n);
  return 0;
}

int WriteOffThread(Handle handle, const void* src, std::size_t count, std::size_t* put) {
  *put = 0;
  const char* from = static_cast<const char*>(src);
  while (*put < count) {
    const ssize_t n = ::write(handle, from + *put, count - *put);
    if (n < 0 && errno == EINTR) continue;
    // A write of 0 bytes ends the loop with EIO, where the Write above gives ENOSPC; *put still
    // tells how much went out before.
    if (n <= 0) return n < 0 ? LastError() : EIO;
    *put += static_cast<std::size_t>(n);
  }
  return 0;
}

std::int64_t RegularFileSize(Handle handle) {
  struct stat facts {};
  // The size is trusted for regular files only; for a pipe or a device st_size does not tell how
  // much can be read.
  if (::fstat(handle, &facts) != 0 || !S_ISREG(facts.st_mode)) return -1;
  return static_cast<std::int64_t>(facts.st_size);
}

}  // namespace kelvor::platform
