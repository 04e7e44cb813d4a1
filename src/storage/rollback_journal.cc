#include "storage/rollback_journal.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string_view>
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
//   8  "KVJRNL02"
//   8  the library's old length
//   8  device and 8 inode of the library's file
//   8  offset, 8 length and 8 FNV-1a checksum of the kept bytes: bytes of
//      the library that the update leaves alone, by which a journal knows
//      its library when the file was replaced under the same inode
//   4  number of saved pieces
//   each piece: 8 offset, 8 length, the bytes
//   8  FNV-1a checksum of everything before it
// Journals of the first layout ("KVJRNL01") have no identity: the old
// length is followed by the number of pieces.
constexpr char kMagic[] = "KVJRNL02";
constexpr char kFirstMagic[] = "KVJRNL01";
constexpr std::size_t kMagicSize = 8;
constexpr std::size_t kIdentitySize = 40;
// The mark, the old length, the identity and the number of pieces.
constexpr std::size_t kHeaderSize = kMagicSize + 8 + kIdentitySize + 4;
// How many of the kept bytes nearest the update the identity covers.
constexpr std::int64_t kKeptWindow = 4096;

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

// Which library file a journal belongs to.
struct Identity {
  platform::FileId file;
  std::int64_t kept_offset = 0;
  std::int64_t kept_length = 0;
  std::uint64_t kept_sum = 0;
};

std::string Encode(std::int64_t old_length, const Identity& identity, const Piece* pieces,
                   int count) {
  std::string image(kMagic, kMagicSize);
  AppendFixed64(image, static_cast<std::uint64_t>(old_length));
  AppendFixed64(image, identity.file.device);
  AppendFixed64(image, identity.file.inode);
  AppendFixed64(image, static_cast<std::uint64_t>(identity.kept_offset));
  AppendFixed64(image, static_cast<std::uint64_t>(identity.kept_length));
  AppendFixed64(image, identity.kept_sum);
  AppendFixed32(image, static_cast<std::uint32_t>(count));
  for (int i = 0; i < count; ++i) {
    AppendFixed64(image, static_cast<std::uint64_t>(pieces[i].offset));
    AppendFixed64(image, pieces[i].bytes.size());
    image += pieces[i].bytes;
  }
  AppendFixed64(image, Checksum(image.data(), image.size()));
  return image;
}

bool FirstLayout(const std::string& image) {
  return image.compare(0, kMagicSize, kFirstMagic) == 0;
}

// Where the number of pieces stands.
std::size_t CountAt(const std::string& image) {
  return kMagicSize + 8 + (FirstLayout(image) ? 0 : kIdentitySize);
}

Identity IdentityOf(const std::string& image) {
  const std::size_t at = kMagicSize + 8;
  return {{Fixed64At(image, at), Fixed64At(image, at + 8)},
          static_cast<std::int64_t>(Fixed64At(image, at + 16)),
          static_cast<std::int64_t>(Fixed64At(image, at + 24)),
          Fixed64At(image, at + 32)};
}

bool PrefixOf(const std::string& image, const char* magic) {
  std::size_t length = image.size() < kMagicSize ? image.size() : kMagicSize;
  return image.compare(0, length, magic, length) == 0;
}

// A file of ours: it begins with a journal's mark, or with the start of it
// when it was cut short that early. An empty file may be anyone's.
bool Ours(const std::string& image) {
  return !image.empty() && (PrefixOf(image, kMagic) || PrefixOf(image, kFirstMagic));
}

// A journal whose header never reached the disk: the file is empty, or
// its first bytes are still zero (the system made the file, or lengthened
// it, and the power went before its bytes were written). The library is
// touched only once its journal is durable, so it holds its old bytes.
bool NeverWritten(const std::string& image) {
  const std::size_t header = std::min(image.size(), kHeaderSize);
  return std::all_of(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(header),
                     [](char byte) { return byte == '\0'; });
}

// Checks a journal image; false for one that was cut short or damaged.
bool Valid(const std::string& image) {
  bool marked = image.size() >= kMagicSize &&
                (image.compare(0, kMagicSize, kMagic) == 0 || FirstLayout(image));
  if (!marked || image.size() < CountAt(image) + 12) return false;
  std::size_t body = image.size() - 8;
  return Fixed64At(image, body) == Checksum(image.data(), body);
}

// Writes every saved piece back and cuts the library to its old length.
int Restore(Handle library, const std::string& image) {
  auto old_length = static_cast<std::int64_t>(Fixed64At(image, kMagicSize));
  std::uint64_t count = DecodeFixed32(image.data() + CountAt(image));
  std::size_t at = CountAt(image) + 4;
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
  if (int e = Files().OpenNoFollow(name, &handle)) return e;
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

// The kept bytes next to the update: those right before the last range,
// back to the end of the range before it, at most kKeptWindow of them.
std::int64_t LastRangeStart(std::span<const ByteRange> ranges, std::int64_t length) {
  std::int64_t last = -1;
  for (const ByteRange& range : ranges) {
    if (range.Offset < length) last = std::max(last, range.Offset);
  }
  return last < 0 ? length : last;
}

Identity KeptBytesOf(std::span<const ByteRange> ranges, std::int64_t length) {
  const std::int64_t last = LastRangeStart(ranges, length);
  std::int64_t start = std::max<std::int64_t>(0, last - kKeptWindow);
  for (const ByteRange& range : ranges) {
    std::int64_t end = range.Offset + std::min(range.Length, length - range.Offset);
    if (range.Offset < last && end > start) start = std::min(end, last);
  }
  Identity identity;
  identity.kept_offset = start;
  identity.kept_length = last - start;
  return identity;
}

int TakeIdentity(Handle library, std::span<const ByteRange> ranges, std::int64_t length,
                 Identity* identity) {
  *identity = KeptBytesOf(ranges, length);
  if (int e = Files().IdentifyHandle(library, &identity->file)) return e;
  std::string kept;
  if (int e = ReadAt(library, identity->kept_offset, identity->kept_length, &kept)) return e;
  identity->kept_sum = Checksum(kept.data(), kept.size());
  return 0;
}

// Whether the journal `image` was written for the file `library` is open
// on: the same file, holding the same kept bytes. A journal of the first
// layout cannot tell, and counts as the library's.
int BelongsTo(Handle library, const std::string& image, bool* belongs) {
  *belongs = true;
  if (FirstLayout(image)) return 0;
  const Identity saved = IdentityOf(image);
  platform::FileId file;
  if (int e = Files().IdentifyHandle(library, &file)) return e;
  std::int64_t size = 0;
  if (int e = SizeOf(library, &size)) return e;
  *belongs = file == saved.file && saved.kept_offset >= 0 && saved.kept_length >= 0 &&
             saved.kept_offset + saved.kept_length <= size;
  if (!*belongs) return 0;
  std::string kept;
  if (int e = ReadAt(library, saved.kept_offset, saved.kept_length, &kept)) return e;
  *belongs = Checksum(kept.data(), kept.size()) == saved.kept_sum;
  return 0;
}

// Puts a journal of another file out of the way under a name of its own,
// "<journal>.stale", or with a number after it when that is taken.
int SetAside(const std::string& journal_name, std::string* set_aside) {
  constexpr int kTries = 100;
  for (int i = 1; i <= kTries; ++i) {
    std::string name = journal_name + ".stale" + (i == 1 ? "" : std::to_string(i));
    int e = Files().Rename(journal_name, name);
    if (e == 0 && set_aside != nullptr) *set_aside = name;
    if (e != EEXIST) return e;
  }
  return EEXIST;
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

namespace {

constexpr std::string_view kJournalSuffix = "-journal";
constexpr std::size_t kLongestFileName = 255;
constexpr std::size_t kLongestStaleSuffix = 9;  // ".stale100"
constexpr std::size_t kKeptOfALongName = 221;

// A 64-bit hash of the bytes (FNV-1a), as 16 hexadecimal digits.
std::string HashText(std::string_view bytes) {
  std::uint64_t hash = 14695981039346656037ULL;
  for (unsigned char byte : bytes) hash = (hash ^ byte) * 1099511628211ULL;
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text(16, '0');
  for (int i = 15; i >= 0; --i, hash >>= 4) text[i] = kDigits[hash & 0xF];
  return text;
}

// "<file>-journal", as long as that and its set-aside name fit in a file
// name. A longer one keeps the start of the file's name and a hash of the
// whole name instead, always the same for the same file.
std::string JournalFileName(std::string_view file) {
  const std::size_t slash = file.find_last_of('/');
  const std::size_t start = slash == std::string_view::npos ? 0 : slash + 1;
  const std::string_view last = file.substr(start);
  if (last.size() + kJournalSuffix.size() + kLongestStaleSuffix <= kLongestFileName) {
    return std::string(file).append(kJournalSuffix);
  }
  return std::string(file.substr(0, start + kKeptOfALongName))
      .append("-")
      .append(HashText(last))
      .append(kJournalSuffix);
}

}  // namespace

// Beside the file itself, however it was reached: a run through a
// symbolic link and a run on the file's own name use the same journal. A
// journal records the file it belongs to, so a shortened name that
// another file happens to share never applies it there.
std::string RollbackJournal::NameFor(const std::string& library_name) {
  std::string file = library_name;
  if (Files().ResolveLink(library_name, &file) != 0) file = library_name;
  return JournalFileName(file);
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
  std::vector<Piece> pieces;
  Identity identity;
  int e = SizeOf(library_, &old_length);
  if (e == 0) e = ReadPieces(library_, ranges, old_length, &pieces);
  if (e == 0) e = TakeIdentity(library_, ranges, old_length, &identity);
  if (e != 0) return CloseLibrary(Blame(library_name_, e));
  image_ = Encode(old_length, identity, pieces.data(), static_cast<int>(pieces.size()));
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
  int e = Restore(library_, image_);
  CloseLibrary(0);
  return e != 0 ? e : EraseDurably(journal_name_);
}

bool RollbackJournal::Pending(const std::string& library_name) {
  std::string image;
  int e = ReadWhole(NameFor(library_name), &image);
  return e == ENOENT ? false : e != 0 || Ours(image);
}

int RollbackJournal::Recover(const std::string& library_name, Recovery* recovery) {
  Recovery ignored;
  Recovery& found = recovery != nullptr ? *recovery : ignored;
  std::string journal_name = NameFor(library_name);
  found.failed = journal_name;
  std::string image;
  int e = ReadWhole(journal_name, &image);
  if (e == ENOENT) return 0;
  if (e != 0) return e;
  if (NeverWritten(image)) return EraseDurably(journal_name);
  if (!Ours(image)) {  // another file that happens to have the name
    found.foreign = journal_name;
    return 0;
  }
  if (!Valid(image)) return EraseDurably(journal_name);
  Handle library = kNoHandle;
  e = Files().Open(library_name, platform::Access::ReadWrite, &library);
  if (e == ENOENT) return EraseDurably(journal_name);  // nothing left to put back into
  found.failed = library_name;
  if (e != 0) return e;
  bool belongs = false;
  e = BelongsTo(library, image, &belongs);
  if (e == 0 && !belongs) {
    Files().Close(library);
    found.failed = journal_name;
    return SetAside(journal_name, &found.set_aside);
  }
  if (e == 0) e = Restore(library, image);
  Files().Close(library);
  if (e != 0) return e;
  found.failed = journal_name;
  return EraseDurably(journal_name);
}

}  // namespace kelvor::storage
