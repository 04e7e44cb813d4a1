// The operating system's file services, behind one small interface.
//
// Everything above the platform layer reaches files, the standard streams
// and directories only through Files(). Every call returns 0 on success or
// the system's error code (an errno value) on failure, so no caller reads
// errno after a file request: the real implementation (file_posix.cc) turns
// it into that code. Tests put a wrapper in place with ReplaceFiles() to
// make a chosen call fail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kelvor::platform {

using Handle = int;
inline constexpr Handle kNoHandle = -1;
inline constexpr Handle kStandardInput = 0;
inline constexpr Handle kStandardOutput = 1;
inline constexpr Handle kStandardError = 2;

enum class Access { ReadOnly, ReadWrite };
enum class SeekFrom { Start, Current, End };
enum class LockKind { Shared, Exclusive };

// Identifies a file independently of the name it was reached by.
struct FileId {
  std::uint64_t Device = 0;
  std::uint64_t Inode = 0;
  bool operator==(const FileId&) const = default;
};

// What kind of file a name or a handle leads to, and how many names
// (hard links) it has.
enum class FileKind { Regular, Directory, Other };
struct FileFacts {
  FileKind Kind = FileKind::Other;
  std::uint64_t Names = 0;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Creates the file, or empties an existing one, open for reading and
  // writing. A file without any write permission bit is read-only: it is
  // refused with EACCES and left untouched, whoever runs the program.
  virtual int Create(const std::string& name, Handle* handle) = 0;
  // Opens an existing file. ReadWrite is refused with EACCES for a
  // read-only file (see Create); a directory is refused with EISDIR.
  virtual int Open(const std::string& name, Access access, Handle* handle) = 0;
  // One read request of up to `count` bytes; *got is 0 at the end of file.
  virtual int Read(Handle handle, void* dst, std::size_t count, std::size_t* got) = 0;
  // The same from the file's byte `offset` on, leaving the file position
  // where it is.
  virtual int ReadAt(Handle handle, void* dst, std::size_t count, std::int64_t offset,
                     std::size_t* got) = 0;
  // Writes all `count` bytes, or fails: *put tells how many reached the
  // file before the failure (a full disk gives ENOSPC).
  virtual int Write(Handle handle, const void* src, std::size_t count, std::size_t* put) = 0;
  // Moves the file position; *position receives the new one.
  virtual int Seek(Handle handle, std::int64_t offset, SeekFrom from, std::int64_t* position) = 0;
  // Sets the file's length.
  virtual int Truncate(Handle handle, std::int64_t length) = 0;
  // Makes the file's data and length durable.
  virtual int Sync(Handle handle) = 0;
  // Asks the system to begin writing the file's bytes in the range out to
  // the disk, without waiting for them, so that a later Sync has less left
  // to wait for. Only Sync makes anything durable: a system that cannot do
  // it (ENOSYS, EINVAL, ESPIPE) or refuses loses nothing.
  virtual int StartWriteback(Handle handle, std::int64_t offset, std::int64_t length) = 0;
  virtual int Close(Handle handle) = 0;
  virtual int Erase(const std::string& name) = 0;
  // Gives the file a new name. Never replaces an existing file (EEXIST)
  // and fails across file systems (EXDEV).
  virtual int Rename(const std::string& from, const std::string& to) = 0;
  // Atomically puts `from` in the place of `to`, replacing it.
  virtual int RenameReplace(const std::string& from, const std::string& to) = 0;
  // Makes a second name for a file; fails with EEXIST when `to` exists.
  virtual int Link(const std::string& from, const std::string& to) = 0;
  // Atomically trades the files of two existing names: each name leads to
  // the other's file afterwards. A file system that cannot do it gives
  // EINVAL, ENOSYS or EOPNOTSUPP and leaves both as they are.
  virtual int Exchange(const std::string& one, const std::string& other) = 0;
  // Makes the directory entries of the directory holding `name` durable.
  virtual int SyncDirectoryOf(const std::string& name) = 0;
  virtual int Identify(const std::string& name, FileId* id) = 0;
  virtual bool IsCharDevice(Handle handle) = 0;

  // ---- Files the program makes for itself ----
  // Creates a new file, open for reading and writing. Anything already at
  // the name, a symlink included (even one that leads nowhere), is EEXIST
  // and stays untouched.
  virtual int CreateNew(const std::string& name, Handle* handle) = 0;
  // Opens an existing regular file that has no other name, without
  // following a symlink at the name: a symlink is ELOOP, a second name
  // EMLINK, a directory EISDIR, any other kind of file EINVAL. ReadWrite
  // refuses a read-only file with EACCES, as Open does.
  virtual int OpenRegular(const std::string& name, Access access, Handle* handle) = 0;
  // The identity of an open file.
  virtual int IdentifyHandle(Handle handle, FileId* id) = 0;
  // The identity of the directory entry itself: a symlink is not followed.
  virtual int IdentifyEntry(const std::string& name, FileId* id) = 0;

  // ---- Locks, and the files a lock or a journal is about ----

  // Locks the file that `handle` is open on, for this handle alone (its
  // open file description): other descriptors of the same file opened and
  // closed meanwhile leave it in place, and it goes when the handle is
  // closed or the process ends, however it ends. A lock of the other kind
  // that the handle holds is converted, not atomically. Without `wait`, a
  // lock another holds gives EWOULDBLOCK; a wait that a signal breaks off
  // ends the program like any other interrupted request.
  virtual int Lock(Handle handle, LockKind kind, bool wait) = 0;
  // Opens the file for reading and writing, making it, empty, when there
  // is none; an existing file is never emptied.
  virtual int OpenOrCreate(const std::string& name, Handle* handle) = 0;
  // Opens an existing regular file for reading, never following a symbolic
  // link as the last part of the name and never waiting at the opening: a
  // symbolic link is ELOOP, a directory EISDIR, any other kind of file (a
  // FIFO, a device, a socket) EINVAL, and none of them is opened.
  virtual int OpenNoFollow(const std::string& name, Handle* handle) = 0;
  // The kind and the number of names of the file `name` leads to (a
  // symbolic link is followed), and of an open file.
  virtual int Inspect(const std::string& name, FileFacts* facts) = 0;
  virtual int InspectHandle(Handle handle, FileFacts* facts) = 0;
  // Opens the directory that holds `name` (for a lock on it).
  virtual int OpenDirectoryOf(const std::string& name, Handle* handle) = 0;
  // The name of the file that `name` leads to when its last part is a
  // symbolic link (an absolute name); otherwise `name` itself.
  virtual int ResolveLink(const std::string& name, std::string* resolved) = 0;
};

// The file system in force.
FileSystem& Files();
// The operating system's own.
FileSystem& RealFiles();
// Puts `files` in force (nullptr: the real one again); gives the previous.
FileSystem* ReplaceFiles(FileSystem* files);

// Reads up to `count` bytes of the file from its byte `offset` on, for a
// helper thread: the system's own read, never the file system put in
// force, and a noted signal never ends the program here (the thread that
// runs the program ends it at its next request).
int ReadAtOffThread(Handle handle, void* dst, std::size_t count, std::int64_t offset,
                    std::size_t* got);

// Writes all `count` bytes, for a helper thread: the system's own writes,
// never the file system put in force, a write cut short or interrupted
// going on with the rest. *put is how many were written.
int WriteOffThread(Handle handle, const void* src, std::size_t count, std::size_t* put);

// The size of the open file in bytes, as the system tells it, for work
// that a helper thread will read with ReadAtOffThread: never the file
// system put in force. -1 for a file that is no regular one, or that the
// system will not describe.
std::int64_t RegularFileSize(Handle handle);

}  // namespace kelvor::platform
