#include "storage/rollback_journal.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <utility>
#include <vector>

#include "storage/journal_files.h"
#include "storage/journal_format.h"
#include "storage/journal_name.h"
#include "storage/live_journals.h"

namespace kelvor::storage {
namespace {

using journal::EraseDurably;
using journal::ReadAt;
using journal::SizeOf;
using platform::Files;
using platform::Handle;
using platform::kNoHandle;

// The bytes the file of `length` bytes holds in each range.
int ReadPieces(Handle handle, std::span<const ByteRange> ranges, std::int64_t length,
               std::vector<journal::Piece>* pieces) {
  for (const ByteRange& range : ranges) {
    if (range.Offset >= length) continue;
    std::int64_t held = std::min(range.Length, length - range.Offset);
    journal::Piece& piece = pieces->emplace_back(journal::Piece{range.Offset, {}});
    if (int e = ReadAt(handle, range.Offset, held, &piece.Bytes)) return e;
  }
  return 0;
}

int TakeIdentity(Handle library, std::span<const ByteRange> ranges, std::int64_t length,
                 journal::Identity* identity) {
  *identity = journal::KeptBytesOf(ranges, length);
  if (int e = Files().IdentifyHandle(library, &identity->File)) return e;
  std::string kept;
  if (int e = ReadAt(library, identity->KeptOffset, identity->KeptLength, &kept)) return e;
  identity->KeptSum = journal::Checksum(kept);
  return 0;
}

}  // namespace

RollbackJournal::RollbackJournal(std::string library_name)
    : library_name_(std::move(library_name)), journal_name_(NameFor(library_name_)) {
  EnlistLiveJournal(this);
}

RollbackJournal::~RollbackJournal() {
  CloseLibrary(0);
  DischargeLiveJournal(this);
}

std::string RollbackJournal::NameFor(const std::string& library_name) {
  return JournalNameFor(library_name);
}

int RollbackJournal::CloseLibrary(int error) {
  if (library_ != kNoHandle) Files().Close(library_);
  library_ = kNoHandle;
  return error;
}

int RollbackJournal::Blame(const std::string& file, int error) {
  if (error != 0) failed_file_ = file;
  return error;
}

int RollbackJournal::BeforeUpdate(std::span<const ByteRange> ranges) {
  if (active_) return 0;
  if (int e = Files().Open(library_name_, platform::Access::ReadWrite, &library_)) {
    return CloseLibrary(Blame(library_name_, e));
  }
  std::int64_t old_length = 0;
  std::vector<journal::Piece> pieces;
  journal::Identity identity;
  int e = SizeOf(library_, &old_length);
  if (e == 0) e = ReadPieces(library_, ranges, old_length, &pieces);
  if (e == 0) e = TakeIdentity(library_, ranges, old_length, &identity);
  if (e != 0) return CloseLibrary(Blame(library_name_, e));
  image_ = journal::Encode(old_length, identity, pieces);
  if ((e = SaveImage()) != 0) return CloseLibrary(Blame(journal_name_, e));
  active_ = true;
  return 0;
}

int RollbackJournal::SaveImage() {
  Handle journal = kNoHandle;
  // A file of that name is not ours to empty (a journal of our own would
  // have been rolled back when the library was opened), nor a link to
  // follow.
  if (int e = Files().CreateNew(journal_name_, &journal)) return e;
  unfinished_ = true;
  std::size_t put = 0;
  int e = Files().Write(journal, image_.data(), image_.size(), &put);
  if (e == 0) e = Files().Sync(journal);
  int closed = Files().Close(journal);
  if (e == 0) e = closed;
  if (e == 0) e = Files().SyncDirectoryOf(journal_name_);
  if (e != 0) DropUnfinished();
  unfinished_ = false;
  return e;
}

// A journal that this run began but did not complete: the library is not
// touched yet, and the file is of no use to anyone (were it to outlive a
// power loss, the next opening drops it as cut short).
int RollbackJournal::DropUnfinished() {
  if (!unfinished_) return 0;
  unfinished_ = false;
  return Files().Erase(journal_name_);
}

int RollbackJournal::AfterUpdate() {
  if (!active_) return 0;
  // Until the journal is gone for good the change can still be undone: a
  // failure here leaves it under way, for RollBack.
  if (int e = Files().Sync(library_)) return Blame(library_name_, e);
  if (int e = EraseDurably(journal_name_)) return Blame(journal_name_, e);
  active_ = false;
  CloseLibrary(0);
  return 0;
}

int RollbackJournal::RollBack() {
  if (!active_) return DropUnfinished();
  active_ = false;
  int e = journal::Restore(library_, image_);
  CloseLibrary(0);
  return e != 0 ? e : EraseDurably(journal_name_);
}

}  // namespace kelvor::storage
