// A file system that passes every call to the real one, except the call
// chosen to fail: the n-th call of one operation fails with a chosen error,
// or (for Write) stores only part of its bytes and then reports ENOSPC.
// While the object lives it is the file system in force.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "platform/file.h"

namespace kelvor::testsupport {

enum class FileOp {
  Create,
  Open,
  Read,
  Write,
  Seek,
  Truncate,
  Sync,
  StartWriteback,
  Close,
  Erase,
  Rename,
  RenameReplace,
  Link,
  SyncDirectory,
  Identify,
  // Files the program makes for itself.
  CreateNew,
  OpenRegular,
  IdentifyHandle,
  IdentifyEntry,
  // Locks, and the files a lock or a journal is about.
  Lock,
  OpenOrCreate,
  OpenNoFollow,
  OpenDirectoryOf,
  ResolveLink,
  Exchange
};

class FaultyFiles final : public platform::FileSystem {
 public:
  FaultyFiles();
  ~FaultyFiles() override;

  // The `nth` call (from 1) of `op` from now on fails with `error`.
  void Fail(FileOp op, int nth, int error);
  // The `nth` write from now on stores `stored` of its bytes, then ENOSPC.
  void ShortWrite(int nth, std::size_t stored);
  // Every call of `op` from the `nth` on fails with `error`.
  void FailFrom(FileOp op, int nth, int error);
  // How many calls of `op` were made since the object was made.
  int Calls(FileOp op) const;

  int Create(const std::string& name, platform::Handle* handle) override;
  int Open(const std::string& name, platform::Access access, platform::Handle* handle) override;
  int Read(platform::Handle handle, void* dst, std::size_t count, std::size_t* got) override;
  // Counted and failed as a Read.
  int ReadAt(platform::Handle handle, void* dst, std::size_t count, std::int64_t offset,
             std::size_t* got) override;
  int Write(platform::Handle handle, const void* src, std::size_t count, std::size_t* put) override;
  int Seek(platform::Handle handle, std::int64_t offset, platform::SeekFrom from,
           std::int64_t* position) override;
  int Truncate(platform::Handle handle, std::int64_t length) override;
  int Sync(platform::Handle handle) override;
  int StartWriteback(platform::Handle handle, std::int64_t offset, std::int64_t length) override;
  int Close(platform::Handle handle) override;
  int Erase(const std::string& name) override;
  int Rename(const std::string& from, const std::string& to) override;
  int RenameReplace(const std::string& from, const std::string& to) override;
  int Link(const std::string& from, const std::string& to) override;
  int Exchange(const std::string& one, const std::string& other) override;
  int SyncDirectoryOf(const std::string& name) override;
  int Identify(const std::string& name, platform::FileId* id) override;
  bool IsCharDevice(platform::Handle handle) override;
  // Files the program makes for itself.
  int CreateNew(const std::string& name, platform::Handle* handle) override;
  int OpenRegular(const std::string& name, platform::Access access,
                  platform::Handle* handle) override;
  int IdentifyHandle(platform::Handle handle, platform::FileId* id) override;
  int IdentifyEntry(const std::string& name, platform::FileId* id) override;

  // Locks, and the files a lock or a journal is about.
  int Lock(platform::Handle handle, platform::LockKind kind, bool wait) override;
  int OpenOrCreate(const std::string& name, platform::Handle* handle) override;
  int OpenNoFollow(const std::string& name, platform::Handle* handle) override;
  int Inspect(const std::string& name, platform::FileFacts* facts) override;
  int InspectHandle(platform::Handle handle, platform::FileFacts* facts) override;
  int OpenDirectoryOf(const std::string& name, platform::Handle* handle) override;
  int ResolveLink(const std::string& name, std::string* resolved) override;

 private:
  static constexpr int kOps = static_cast<int>(FileOp::Exchange) + 1;
  // The error the current call of `op` must give, or 0 to pass it on.
  int Injected(FileOp op);
  // A call that gives a handle: none when it is made to fail.
  template <typename Call>
  int GivingHandle(FileOp op, platform::Handle* handle, Call call) {
    if (int e = Injected(op)) return *handle = platform::kNoHandle, e;
    return call();
  }

  platform::FileSystem& real_;
  platform::FileSystem* previous_;
  // Counted atomically, whichever thread calls.
  std::array<std::atomic<int>, kOps> calls_{};
  FileOp fail_op_ = FileOp::Create;
  int fail_at_ = 0;
  int fail_error_ = 0;
  bool fail_onwards_ = false;
  int short_at_ = 0;
  std::size_t short_stored_ = 0;
};

}  // namespace kelvor::testsupport
