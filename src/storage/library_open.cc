#include "storage/library_open.h"

#include <cerrno>
#include <cstdint>
#include <utility>

#include "platform/file.h"
#include "storage/file_stream.h"
#include "storage/rollback_journal.h"

namespace kelvor::storage {
namespace {

using platform::Access;
using platform::Files;
using platform::LockKind;

// No file name is longer: a longer one is refused before any file is
// looked at.
constexpr std::size_t kLongestName = 255;

OpenStatus Failure(OpenCode code, int error, const std::string& failed) {
  return OpenStatus{code, error, failed, {}};
}

// Opens the file and closes it again: 0 or the system's code.
int TryOpen(const std::string& name, Access access) {
  platform::Handle handle = platform::kNoHandle;
  int error = Files().Open(name, access, &handle);
  if (error == 0) Files().Close(handle);
  return error;
}

// The refusals of a file that is there but may not be written: no write
// permission (for root too, a file without write bits), a read-only file
// system, a file the system keeps unchanged.
bool MayNotBeWritten(int error) {
  return error == EACCES || error == EROFS || error == EPERM;
}

// A library is a regular file. Anything else is refused before it is
// opened, which for a FIFO could wait for ever, and nothing is made beside
// it.
OpenStatus RefuseUnlessRegular(const std::string& name) {
  platform::FileFacts facts;
  if (Files().Inspect(name, &facts) != 0) return {};  // the opening tells why
  if (facts.Kind == platform::FileKind::Directory) return Failure(OpenCode::Unusable, EISDIR, name);
  if (facts.Kind != platform::FileKind::Regular) return Failure(OpenCode::NotAFile, 0, name);
  return {};
}

// How the file `name` is to be opened for `use`, in *access. A file that
// may only be read serves the runs that read.
OpenStatus AccessFor(const std::string& name, LibraryUse use, Access* access) {
  *access = Access::ReadWrite;
  if (OpenStatus refused = RefuseUnlessRegular(name); !refused.Ok()) return refused;
  int error = TryOpen(name, Access::ReadWrite);
  if (error == 0) return {};
  if (error == ENOENT || error == ENOTDIR) return Failure(OpenCode::Missing, error, name);
  *access = Access::ReadOnly;
  bool reading = use == LibraryUse::Reading && MayNotBeWritten(error);
  if (reading && TryOpen(name, Access::ReadOnly) == 0) return {};
  return Failure(MayNotBeWritten(error) ? OpenCode::ReadOnly : OpenCode::Unusable, error, name);
}

// The one file lock of the opening, with the observer told of waits.
class Locker {
 public:
  Locker(const std::string& name, FileLock& lock, OpenObserver& observer)
      : name_(name), lock_(lock), observer_(observer) {}
  int Lock(LockKind kind, Access access = Access::ReadWrite) {
    return lock_.Acquire(
        name_, kind, false, [this] { observer_.Waiting(); }, access);
  }
  OpenStatus Relock(LockKind kind) {
    int error = Lock(kind);
    return error == 0 ? OpenStatus{} : Failure(OpenCode::Unusable, error, name_);
  }
  const FileLock& Held() const { return lock_; }

 private:
  const std::string& name_;
  FileLock& lock_;
  OpenObserver& observer_;
};

// Rolls back a journal left by an unfinished update; the exclusive lock is
// held. A journal of another file is set aside.
OpenStatus RecoverHeld(const std::string& name, LibraryUse use, OpenObserver& observer) {
  RollbackJournal::Recovery found;
  int error = RollbackJournal::Recover(name, &found);
  if (!found.SetAside.empty()) observer.JournalSetAside(found.SetAside);
  if (!found.Foreign.empty() && use != LibraryUse::Reading) observer.ForeignJournal(found.Foreign);
  if (error != 0) return Failure(OpenCode::JournalFailed, error, found.Failed);
  return {};
}

// A journal is hot only when no run holds the library's lock, so only the
// holder of the exclusive lock rolls it back: a run that reads gives up
// its shared lock for the exclusive one while it does, and then takes the
// shared lock again, until no journal is left.
OpenStatus Recover(const std::string& name, LibraryUse use, Locker& locker,
                   OpenObserver& observer) {
  if (use != LibraryUse::Reading) return RecoverHeld(name, use, observer);
  while (RollbackJournal::Pending(name)) {
    OpenStatus status = locker.Relock(LockKind::Exclusive);
    if (status.Ok()) status = RecoverHeld(name, use, observer);
    if (status.Ok()) status = locker.Relock(LockKind::Shared);
    if (!status.Ok()) return status;
  }
  return {};
}

// A journal is found by the name it was made through: a change through
// another name of the same file would not see it, and its rollback would
// later undo that change too. So a library is changed only while its file
// has one name.
OpenStatus RefuseOtherNames(const std::string& name, const Locker& locker, OpenObserver& observer) {
  platform::FileFacts facts;
  int error = Files().InspectHandle(locker.Held().SystemHandle(), &facts);
  if (error == 0 && facts.Names > 1 && observer.DropLeftoverName(facts.Names)) {
    error = Files().InspectHandle(locker.Held().SystemHandle(), &facts);
  }
  if (error != 0) return Failure(OpenCode::Unusable, error, name);
  if (facts.Names > 1) return Failure(OpenCode::OtherNames, 0, name);
  return {};
}

// Locks the file that is there, for `use`, and brings it back to a
// readable state; *mode is how the stream is to open it.
OpenStatus LockExisting(const std::string& name, LibraryUse use, Locker& locker,
                        OpenObserver& observer, OpenMode* mode) {
  Access access = Access::ReadWrite;
  OpenStatus status = AccessFor(name, use, &access);
  if (status.Code == OpenCode::Missing) return status;
  if (!status.Ok()) return observer.Found(), status;
  LockKind kind = use == LibraryUse::Reading ? LockKind::Shared : LockKind::Exclusive;
  // A run this one waited for may have taken the file away.
  int error = locker.Lock(kind, access);
  if (error == ENOENT) return Failure(OpenCode::Missing, error, name);
  if (error != 0) return Failure(OpenCode::Unusable, error, name);
  observer.Found();
  *mode = access == Access::ReadOnly ? OpenMode::ModeOpenRead : OpenMode::ModeOpenReadWrite;
  OpenStatus recovered = Recover(name, use, locker, observer);
  if (!recovered.Ok() || use != LibraryUse::Changing) return recovered;
  return RefuseOtherNames(name, locker, observer);
}

// Locks the file the caller made for a new library. Still empty, it is
// made the new library; another run that made it meanwhile has its
// library in it, which this run then changes.
OpenStatus LockMade(const std::string& name, Locker& locker, OpenObserver& observer,
                    OpenMode* mode) {
  int error = locker.Lock(LockKind::Exclusive);
  std::int64_t size = 0;
  if (error == 0) {
    error = Files().Seek(locker.Held().SystemHandle(), 0, platform::SeekFrom::End, &size);
  }
  if (error != 0) return Failure(OpenCode::Unusable, error, name);
  *mode = size == 0 ? OpenMode::ModeCreate : OpenMode::ModeOpenReadWrite;
  OpenStatus status = size == 0 ? OpenStatus{} : RecoverHeld(name, LibraryUse::Changing, observer);
  if (!status.Ok()) return status;
  return RefuseOtherNames(name, locker, observer);
}

// What a stream's status after opening the file or the library says: a
// refusal without a system's reason is bytes that are no library, or a
// damaged one, as `damage` tells.
OpenStatus StreamFailure(StreamStatus stream_status, std::int16_t info, const std::string& name,
                         const DamageNote& damage = {}) {
  int error = SystemCauseOf(stream_status, info);
  bool refused = stream_status == StreamStatus::StatusOpenError && error == 0;
  OpenStatus status = Failure(refused ? OpenCode::NotALibrary : OpenCode::Unusable, error, name);
  if (refused) status.Damage = damage;
  return status;
}

}  // namespace

OpenedLibrary::OpenedLibrary() = default;
OpenedLibrary::~OpenedLibrary() = default;
OpenedLibrary::OpenedLibrary(OpenedLibrary&&) noexcept = default;
OpenedLibrary& OpenedLibrary::operator=(OpenedLibrary&&) noexcept = default;

OpenedLibrary::OpenedLibrary(std::string name, std::unique_ptr<VariantLibrary> library,
                             FileLock lock)
    : lock_(std::move(lock)),
      name_(std::move(name)),
      journal_(std::make_unique<RollbackJournal>(name_)),
      library_(std::move(library)) {
  library_->SetUpdateGuard(journal_.get());
}

StreamStatus OpenedLibrary::Close() {
  return library_->Close();
}

int OpenedLibrary::SystemCause() const {
  return SystemCauseOf(library_->Status(), library_->StatusInfo());
}

const std::string& OpenedLibrary::FailedFile() const {
  const std::string& failed = journal_->FailedFile();
  return failed.empty() ? name_ : failed;
}

OpenStatus OpenLibrary(const std::string& name, LibraryUse use, OpenObserver& observer,
                       OpenedLibrary* opened) {
  if (name.size() > kLongestName) return Failure(OpenCode::NameTooLong, 0, name);
  FileLock lock;
  Locker locker(name, lock, observer);
  OpenMode mode = OpenMode::ModeOpenReadWrite;
  OpenStatus status = use == LibraryUse::Creating
                          ? LockMade(name, locker, observer, &mode)
                          : LockExisting(name, use, locker, observer, &mode);
  if (!status.Ok()) return status;
  auto stream = std::make_unique<BufferedFileStream>(name, mode, kLibraryBufferSize);
  if (stream->Status() != StreamStatus::StatusOk)
    return StreamFailure(stream->Status(), stream->StatusInfo(), name);
  auto library = std::make_unique<VariantLibrary>(std::move(stream));
  if (library->Status() != StreamStatus::StatusOk)
    return StreamFailure(library->Status(), library->StatusInfo(), name, library->Damaged());
  *opened = OpenedLibrary(name, std::move(library), std::move(lock));
  return {};
}

}  // namespace kelvor::storage
