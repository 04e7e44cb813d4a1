/*
 * Counts the calls of each file operation and turns chosen ones into errors, handing the others to
 * the real file system. Nearly every override asks Injected first, which adds to the operation's
 * counter and gives the error to return, or 0 to go on. There is one slot for a failing call and a
 * separate one for a short write; both hold absolute call numbers, worked out from the counters
 * when the fault is chosen. Only the counters are atomic, so choose a fault while no other thread
 * makes calls.
 */
#include "support/faulty_files.h"

#include <algorithm>
#include <cerrno>

namespace kelvor::testsupport {

using platform::Access;
using platform::Handle;

// Calls go to real_, taken from RealFiles(), and not to previous_, which is kept only to be put
// back by the destructor.
FaultyFiles::FaultyFiles()
    : real_(platform::RealFiles()), previous_(platform::ReplaceFiles(this)) {}

// Objects that overlap must go in the reverse order of their making, because each one puts back
// the file system it found.
FaultyFiles::~FaultyFiles() {
  platform::ReplaceFiles(previous_ == this ? nullptr : previous_);
}

void FaultyFiles::Fail(FileOp op, int nth, int error) {
  fail_op_ = op;
  // Turns a number counted from now into one counted from the start: after 3 writes, an `nth` of 2
  // gives 5, and the fifth write fails. A new choice replaces the earlier one, whatever its
  // operation.
  fail_at_ = Calls(op) + nth;
  // Must not be 0, which Injected's callers take as leave to go on with the real call.
  fail_error_ = error;
  fail_onwards_ = false;
}

void FaultyFiles::FailFrom(FileOp op, int nth, int error) {
  Fail(op, nth, error);
  // Set after Fail, which clears it.
  fail_onwards_ = true;
}

void FaultyFiles::ShortWrite(int nth, std::size_t stored) {
  // Kept apart from the slot Fail uses, so both kinds of fault can be pending at once.
  short_at_ = Calls(FileOp::Write) + nth;
  short_stored_ = stored;
}

int FaultyFiles::Calls(FileOp op) const {
  return calls_[static_cast<std::size_t>(op)];
}

int FaultyFiles::Injected(FileOp op) {
  // Counted before the fault is looked up, so failed calls count too and the first call is number
  // 1. The test below uses this call's own number, even if another thread has counted since.
  const int call = ++calls_[static_cast<std::size_t>(op)];
  if (fail_at_ == 0 || op != fail_op_) return 0;
  // With fail_at_ at 5, call 5 gets the error and call 6 gets 0, unless fail_onwards_ is set; then
  // 6 and later calls get it too.
  return call == fail_at_ || (fail_onwards_ && call > fail_at_) ? fail_error_ : 0;
}

int FaultyFiles::Create(const std::string& name, Handle* handle) {
  // The assignment binds tighter than the comma, so the handle is cleared and `e` is what is
  // returned. The caller is not left with an old handle after a failure.
  if (int e = Injected(FileOp::Create)) return *handle = platform::kNoHandle, e;
  return real_.Create(name, handle);
}

int FaultyFiles::Open(const std::string& name, Access access, Handle* handle) {
  if (int e = Injected(FileOp::Open)) return *handle = platform::kNoHandle, e;
  return real_.Open(name, access, handle);
}

int FaultyFiles::Read(Handle handle, void* dst, std::size_t count, std::size_t* got) {
  if (int e = Injected(FileOp::Read)) return *got = 0, e;
  return real_.Read(handle, dst, count, got);
}

int FaultyFiles::ReadAt(Handle handle, void* dst, std::size_t count, std::int64_t offset,
                        std::size_t* got) {
  if (int e = Injected(FileOp::Read)) return *got = 0, e;
  return real_.ReadAt(handle, dst, count, offset, got);
}

int FaultyFiles::Write(Handle handle, const void* src, std::size_t count, std::size_t* put) {
  // Looked at before the short write: if both faults fall on the same call, this one wins and no
  // byte is stored.
  if (int e = Injected(FileOp::Write)) return *put = 0, e;
  if (short_at_ != 0 && Calls(FileOp::Write) == short_at_) {
    // Never more than the caller offered: with short_stored_ at 10 and a `count` of 4, all 4 bytes
    // are written and the call still reports ENOSPC.
    std::size_t stored = short_stored_ < count ? short_stored_ : count;
    int e = real_.Write(handle, src, stored, put);
    // A real error goes before the made-up one; `put` holds what the real write reported either
    // way.
    return e != 0 ? e : ENOSPC;
  }
  return real_.Write(handle, src, count, put);
}

int FaultyFiles::Seek(Handle handle, std::int64_t offset, platform::SeekFrom from,
                      std::int64_t* position) {
  // On an injected error `position` is left as the caller had it.
  if (int e = Injected(FileOp::Seek)) return e;
  return real_.Seek(handle, offset, from, position);
}

int FaultyFiles::Truncate(Handle handle, std::int64_t length) {
  if (int e = Injected(FileOp::Truncate)) return e;
  return real_.Truncate(handle, length);
}

int FaultyFiles::Sync(Handle handle) {
  if (int e = Injected(FileOp::Sync)) return e;
  return real_.Sync(handle);
}

int FaultyFiles::StartWriteback(Handle handle, std::int64_t offset, std::int64_t length) {
  if (int e = Injected(FileOp::StartWriteback)) return e;
  return real_.StartWriteback(handle, offset, length);
}

int FaultyFiles::Close(Handle handle) {
  if (int e = Injected(FileOp::Close)) {
    // The handle is really closed even when the call is made to fail, so a test of a failing close
    // does not leak it. The caller must not close it again.
    real_.Close(handle);
    return e;
  }
  return real_.Close(handle);
}

int FaultyFiles::Erase(const std::string& name) {
  if (int e = Injected(FileOp::Erase)) return e;
  return real_.Erase(name);
}

int FaultyFiles::Rename(const std::string& from, const std::string& to) {
  // The error comes instead of the real call, so both names stay as they were on the disk.
  if (int e = Injected(FileOp::Rename)) return e;
  return real_.Rename(from, to);
}

int FaultyFiles::RenameReplace(const std::string& from, const std::string& to) {
  if (int e = Injected(FileOp::RenameReplace)) return e;
  return real_.RenameReplace(from, to);
}

int FaultyFiles::Link(const std::string& from, const std::string& to) {
  if (int e = Injected(FileOp::Link)) return e;
  return real_.Link(from, to);
}

int FaultyFiles::Exchange(const std::string& one, const std::string& other) {
  if (int e = Injected(FileOp::Exchange)) return e;
  return real_.Exchange(one, other);
}

int FaultyFiles::SyncDirectoryOf(const std::string& name) {
  if (int e = Injected(FileOp::SyncDirectory)) return e;
  return real_.SyncDirectoryOf(name);
}

int FaultyFiles::Identify(const std::string& name, platform::FileId* id) {
  if (int e = Injected(FileOp::Identify)) return e;
  return real_.Identify(name, id);
}

bool FaultyFiles::IsCharDevice(Handle handle) {
  // Passed on uncounted: a bool has no room for an error code.
  return real_.IsCharDevice(handle);
}

// ---- Files the program makes for itself ----

int FaultyFiles::CreateNew(const std::string& name, Handle* handle) {
  // The lambda holds references to the arguments, which is sound because GivingHandle runs it
  // before returning, or not at all.
  return GivingHandle(FileOp::CreateNew, handle, [&] { return real_.CreateNew(name, handle); });
}

int FaultyFiles::OpenRegular(const std::string& name, Access access, Handle* handle) {
  return GivingHandle(FileOp::OpenRegular, handle,
                      [&] { return real_.OpenRegular(name, access, handle); });
}

int FaultyFiles::IdentifyHandle(Handle handle, platform::FileId* id) {
  if (int e = Injected(FileOp::IdentifyHandle)) return e;
  return real_.IdentifyHandle(handle, id);
}

int FaultyFiles::IdentifyEntry(const std::string& name, platform::FileId* id) {
  if (int e = Injected(FileOp::IdentifyEntry)) return e;
  return real_.IdentifyEntry(name, id);
}

// ---- Locks, and the files a lock or a journal is about ----

int FaultyFiles::Lock(Handle handle, platform::LockKind kind, bool wait) {
  // An injected error returns at once, even when `wait` is true, and no lock is taken.
  if (int e = Injected(FileOp::Lock)) return e;
  return real_.Lock(handle, kind, wait);
}

int FaultyFiles::OpenOrCreate(const std::string& name, Handle* handle) {
  return GivingHandle(FileOp::OpenOrCreate, handle,
                      [&] { return real_.OpenOrCreate(name, handle); });
}

int FaultyFiles::OpenNoFollow(const std::string& name, Handle* handle) {
  return GivingHandle(FileOp::OpenNoFollow, handle,
                      [&] { return real_.OpenNoFollow(name, handle); });
}

int FaultyFiles::Inspect(const std::string& name, platform::FileFacts* facts) {
  // Inspect and InspectHandle have no FileOp of their own, so they are neither counted nor made to
  // fail.
  return real_.Inspect(name, facts);
}

int FaultyFiles::InspectHandle(Handle handle, platform::FileFacts* facts) {
  return real_.InspectHandle(handle, facts);
}

int FaultyFiles::OpenDirectoryOf(const std::string& name, Handle* handle) {
  return GivingHandle(FileOp::OpenDirectoryOf, handle,
                      [&] { return real_.OpenDirectoryOf(name, handle); });
}

int FaultyFiles::ResolveLink(const std::string& name, std::string* resolved) {
  if (int e = Injected(FileOp::ResolveLink)) return e;
  return real_.ResolveLink(name, resolved);
}

}  // namespace kelvor::testsupport
