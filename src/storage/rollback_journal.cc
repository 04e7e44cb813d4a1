#include "storage/rollback_journal.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/process.h"
#include "storage/coding.h"

namespace kelvor::storage {
namespace {

using platform::Files;
using platform::Handle;
using platform::kNoHandle;
using platform::SeekFrom;

// Journal layout, numbers little-endian:
//   8  "KVJRNL01"
//   8  the library's old length
//   4  number of saved pieces
//   each piece: 8 offset, 8 length, the bytes
//   8  FNV-1a checksum of everything before it
constexpr char kMagic[] = "KVJRNL01";
constexpr std::size_t kMagicSize = 8;

struct Piece {
  std::int64_t offset;
  std::string bytes;
};

std::uint64_t Fixed64At(const std::string& in, std::size_t at) {
  return DecodeFixed64(in.data() + at);
}

std::uint64_t Checksum(const char* bytes, std::size_t length) {
  std::uint64_t hash = 1469598103934665603ull;
  for (std::size_t i = 0; i < length; ++i) {
    hash ^= static_cast<unsigned char>(bytes[i]);
    hash *= 1099511628211ull;
  }
  return hash;
}

int ReadAt(Handle handle, std::int64_t offset, std::int64_t length, std::string* out) {
  std::int64_t position = 0;
  if (int e = Files().Seek(handle, offset, SeekFrom::Start, &position)) return e;
  out->assign(static_cast<std::size_t>(length), '\0');
  std::size_t done = 0;
  while (done < out->size()) {
    std::size_t got = 0;
    if (int e = Files().Read(handle, out->data() + done, out->size() - done, &got)) return e;
    if (got == 0) return EIO;
    done += got;
  }
  return 0;
}

int WriteAt(Handle handle, std::int64_t offset, const std::string& bytes) {
  std::int64_t position = 0;
  if (int e = Files().Seek(handle, offset, SeekFrom::Start, &position)) return e;
  std::size_t put = 0;
  return Files().Write(handle, bytes.data(), bytes.size(), &put);
}

int SizeOf(Handle handle, std::int64_t* size) {
  return Files().Seek(handle, 0, SeekFrom::End, size);
}

std::string Encode(std::int64_t old_length, const Piece* pieces, int count) {
  std::string image(kMagic, kMagicSize);
  AppendFixed64(image, static_cast<std::uint64_t>(old_length));
  AppendFixed32(image, static_cast<std::uint32_t>(count));
  for (int i = 0; i < count; ++i) {
    AppendFixed64(image, static_cast<std::uint64_t>(pieces[i].offset));
    AppendFixed64(image, pieces[i].bytes.size());
    image += pieces[i].bytes;
  }
  AppendFixed64(image, Checksum(image.data(), image.size()));
  return image;
}

// A file of ours: it begins with the journal's mark, or with the start of
// it when it was cut short that early.
bool Ours(const std::string& image) {
  std::size_t length = image.size() < kMagicSize ? image.size() : kMagicSize;
  return image.compare(0, length, kMagic, length) == 0;
}

// Checks a journal image; false for one that was cut short or damaged.
bool Valid(const std::string& image) {
  if (image.size() < kMagicSize + 20 || image.compare(0, kMagicSize, kMagic) != 0) return false;
  std::size_t body = image.size() - 8;
  return Fixed64At(image, body) == Checksum(image.data(), body);
}

// Writes every saved piece back and cuts the library to its old length.
int Restore(Handle library, const std::string& image) {
  auto old_length = static_cast<std::int64_t>(Fixed64At(image, kMagicSize));
  std::uint64_t count = DecodeFixed32(image.data() + kMagicSize + 8);
  std::size_t at = kMagicSize + 12;
  std::size_t end = image.size() - 8;
  for (std::uint64_t i = 0; i < count; ++i) {
    if (at + 16 > end) return EIO;
    auto offset = static_cast<std::int64_t>(Fixed64At(image, at));
    std::uint64_t length = Fixed64At(image, at + 8);
    at += 16;
    if (length > end - at) return EIO;
    if (int e = WriteAt(library, offset, image.substr(at, length))) return e;
    at += length;
  }
  if (int e = Files().Truncate(library, old_length)) return e;
  return Files().Sync(library);
}

int ReadWhole(const std::string& name, std::string* out) {
  Handle handle = kNoHandle;
  if (int e = Files().Open(name, platform::Access::ReadOnly, &handle)) return e;
  std::int64_t size = 0;
  int e = SizeOf(handle, &size);
  if (e == 0) e = ReadAt(handle, 0, size, out);
  Files().Close(handle);
  return e;
}

// The bytes the file of `length` bytes holds in each range.
int ReadPieces(Handle handle, std::span<const ByteRange> ranges, std::int64_t length,
               std::vector<Piece>* pieces) {
  for (const ByteRange& range : ranges) {
    if (range.Offset >= length) continue;
    std::int64_t held = std::min(range.Length, length - range.Offset);
    Piece& piece = pieces->emplace_back(Piece{range.Offset, {}});
    if (int e = ReadAt(handle, range.Offset, held, &piece.bytes)) return e;
  }
  return 0;
}

// The journals of this process, newest last, rolled back at its end.
std::vector<RollbackJournal*>& LiveJournals() {
  static std::vector<RollbackJournal*> journals;
  return journals;
}

void RollBackLiveJournals() {
  std::vector<RollbackJournal*>& journals = LiveJournals();
  for (auto journal = journals.rbegin(); journal != journals.rend(); ++journal) {
    (*journal)->RollBack();
  }
}

// A journal already erased by an earlier attempt counts as erased.
int EraseDurably(const std::string& name) {
  int e = Files().Erase(name);
  if (e != 0 && e != ENOENT) return e;
  return Files().SyncDirectoryOf(name);
}

}  // namespace

RollbackJournal::RollbackJournal(std::string library_name)
    : library_name_(std::move(library_name)), journal_name_(NameFor(library_name_)) {
  // The first journal of the process puts the rollback among the exit
  // hooks; it stays there, and finds no journal once all are gone.
  static const bool hooked = (platform::AddExitHook(RollBackLiveJournals), true);
  (void)hooked;
  LiveJournals().push_back(this);
}

RollbackJournal::~RollbackJournal() {
  CloseLibrary(0);
  std::erase(LiveJournals(), this);
}

std::string RollbackJournal::NameFor(const std::string& library_name) {
  return library_name + "-journal";
}

int RollbackJournal::CloseLibrary(int error) {
  if (library_ != kNoHandle) Files().Close(library_);
  library_ = kNoHandle;
  return error;
}

int RollbackJournal::BeforeUpdate(std::span<const ByteRange> ranges) {
  if (active_) return 0;
  if (int e = Files().Open(library_name_, platform::Access::ReadWrite, &library_)) {
    return CloseLibrary(e);
  }
  std::int64_t old_length = 0;
  if (int e = SizeOf(library_, &old_length)) return CloseLibrary(e);
  std::vector<Piece> pieces;
  if (int e = ReadPieces(library_, ranges, old_length, &pieces)) return CloseLibrary(e);
  image_ = Encode(old_length, pieces.data(), static_cast<int>(pieces.size()));
  if (int e = SaveImage()) return CloseLibrary(e);
  active_ = true;
  return 0;
}

int RollbackJournal::SaveImage() {
  Handle journal = kNoHandle;
  // A file of that name is not ours to empty (a journal of our own would
  // have been rolled back when the library was opened).
  if (Files().Open(journal_name_, platform::Access::ReadOnly, &journal) == 0) {
    Files().Close(journal);
    return EEXIST;
  }
  if (int e = Files().Create(journal_name_, &journal)) return e;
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
  if (int e = Files().Sync(library_)) return e;
  if (int e = EraseDurably(journal_name_)) return e;
  active_ = false;
  CloseLibrary(0);
  return 0;
}

int RollbackJournal::RollBack() {
  if (!active_) return DropUnfinished();
  active_ = false;
  int e = Restore(library_, image_);
  CloseLibrary(0);
  return e != 0 ? e : EraseDurably(journal_name_);
}

int RollbackJournal::Recover(const std::string& library_name) {
  std::string journal_name = NameFor(library_name);
  std::string image;
  int e = ReadWhole(journal_name, &image);
  if (e == ENOENT) return 0;
  if (e != 0) return e;
  if (!Ours(image)) return 0;  // another file that happens to have the name
  if (!Valid(image)) return EraseDurably(journal_name);
  Handle library = kNoHandle;
  e = Files().Open(library_name, platform::Access::ReadWrite, &library);
  if (e == ENOENT) return EraseDurably(journal_name);  // nothing left to put back into
  if (e != 0) return e;
  e = Restore(library, image);
  Files().Close(library);
  return e != 0 ? e : EraseDurably(journal_name);
}

}  // namespace kelvor::storage
