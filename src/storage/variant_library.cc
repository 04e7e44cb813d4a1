#include "storage/variant_library.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <span>

#include "storage/coding.h"
#include "storage/record_batch.h"
#include "storage/record_check.h"

namespace kelvor::storage {
namespace {

constexpr char kSignature[4] = {'F', 'B', 'P', 'R'};
constexpr char kBackLink[4] = {'F', 'B', 'B', 'L'};
constexpr std::int32_t kHeaderSize = 12;
constexpr std::int32_t kEmptyIndexSize = 7;  // Count, Capacity, GrowBy, AllowEqualKeys
constexpr std::int32_t kTypeIdSize = 2;      // the least a record holds
constexpr std::int32_t kIndexCountSize = 2;  // the Count at the index's start
constexpr std::int64_t kPageSize = 512;

// A record read from `from` ends at `end`, where its entry says; one that
// ends elsewhere leaves the library damaged.
bool EndsAt(ObjectStream& from, std::int64_t end) {
  if (from.Position() == end) return true;
  from.Error(StreamStatus::StatusOpenError, 0);
  return false;
}

std::string_view StoredKey(std::string_view key) {
  return key.substr(0, kMaxStringLength);
}

// A loaded index keeps the growth step it was stored with. One that could
// never grow (a step of 0 or less, which no library of ours has) still
// takes a new key, growing as a new index does, up to the keys an index
// holds; only the key beyond those is the fatal stop.
void MakeRoomForAKey(LibraryIndex& index) {
  if (index.Count() == index.Capacity() && index.GrowBy() <= 0) {
    index.SetCapacity(static_cast<std::int16_t>(index.Count() + LibraryIndex::kNewGrowBy));
  }
}

}  // namespace

VariantLibrary::VariantLibrary(std::unique_ptr<ObjectStream> stream) : stream_(std::move(stream)) {
  const std::int32_t start = stream_->Position();
  base_offset_ = start;
  index_offset_ = kHeaderSize;
  const Header header = FindHeader();
  if (header == Header::Found) {
    LoadIndex();
  } else if (header == Header::Damaged) {
    Refuse(Damage::BlockLength);
  } else if (stream_->Status() == StreamStatus::StatusOk && stream_->Size() > start) {
    Refuse(Damage::NoHeader);
  }
  // Otherwise a new library: the rest of the stream is empty, or the stream
  // failed before and its own status says so.
}

VariantLibrary::~VariantLibrary() {
  Close();
}

// Walks over executable images and blocks of other kinds until the header.
VariantLibrary::Header VariantLibrary::FindHeader() {
  for (;;) {
    if (std::int64_t{stream_->Size()} - 8 < base_offset_) return Header::None;
    unsigned char start[8] = {};
    stream_->Seek(base_offset_);
    stream_->Read(start, sizeof start);
    const Header step = StepOver(start);
    if (step != Header::Moved) return step;
  }
}

// One step of the search from the 8 bytes at the base. A step that would
// not move the base forward (or out of 32-bit reach) means a damaged file.
VariantLibrary::Header VariantLibrary::StepOver(const unsigned char (&start)[8]) {
  std::int64_t next = 0;
  if (start[0] == 'M' && start[1] == 'Z') {
    const std::int32_t last_page_bytes = DecodeFixed16(start + 2);
    const std::int32_t pages = DecodeFixed16(start + 4);
    if (pages >= 0x8000) return Header::Damaged;
    next = base_offset_ + pages * kPageSize - (-last_page_bytes & 511);
  } else if (start[0] == 'F' && start[1] == 'B') {
    if (start[2] == 'P' && start[3] == 'R') return Header::Found;
    next = std::int64_t{base_offset_} + static_cast<std::int32_t>(DecodeFixed32(start + 4)) + 8;
  } else {
    return Header::None;
  }
  if (next <= base_offset_ || next > std::numeric_limits<std::int32_t>::max()) {
    return Header::Damaged;
  }
  base_offset_ = static_cast<std::int32_t>(next);
  return Header::Moved;
}

// The index must lie inside the file, behind the header; an index, entry
// or key running past the end of the file refuses the file.
void VariantLibrary::LoadIndex() {
  stream_->Seek(base_offset_ + 8);
  index_offset_ = stream_->ReadInt32();
  const std::int64_t at = std::int64_t{base_offset_} + index_offset_;
  const std::int64_t size = stream_->Size();
  if (index_offset_ < kHeaderSize || at + kEmptyIndexSize > size) {
    return Refuse(Damage::IndexOutside);
  }
  stream_->Seek(static_cast<std::int32_t>(at));
  index_.Load(*stream_, size - at);
  if (stream_->Status() != StreamStatus::StatusOk) return Refuse(Damage::IndexUnreadable);
  const std::int16_t outside = FirstEntryOutsideTheRecords();
  if (outside >= 0) return Refuse(Damage::EntryOutside, outside);
  loaded_index_offset_ = index_offset_;
}

// Every entry's record lies wholly between the header and the index, so no
// later read or copy of it leaves the records, and no position sum
// overflows: the first entry that does not, or -1.
std::int16_t VariantLibrary::FirstEntryOutsideTheRecords() const {
  return index_.FirstEntryOutside(kHeaderSize, kTypeIdSize, index_offset_);
}

// Not a library, or a damaged one: an empty index, and the stream in error
// so that the file is never written. A failure of the system itself keeps
// its own status. `entry` is the damaged entry, if one is.
void VariantLibrary::Refuse(Damage kind, std::int16_t entry) {
  damage_ = {kind, entry, entry >= 0 ? IndexKey(entry) : std::string()};
  index_.Clear();
  index_offset_ = kHeaderSize;
  if (stream_->Status() != StreamStatus::StatusSystemError)
    stream_->Error(StreamStatus::StatusOpenError, 0);
}

StreamStatus VariantLibrary::Close() {
  if (!stream_) return final_status_;
  Flush();
  index_.Clear();
  stream_->Flush();
  final_status_ = stream_->Status();
  final_status_info_ = stream_->StatusInfo();
  stream_.reset();
  return final_status_;
}

StreamStatus VariantLibrary::Status() const {
  return stream_ ? stream_->Status() : final_status_;
}

std::int16_t VariantLibrary::StatusInfo() const {
  return stream_ ? stream_->StatusInfo() : final_status_info_;
}

std::string VariantLibrary::IndexKey(std::int16_t position) const {
  return std::string(index_.KeyAt(position));
}

FindResult VariantLibrary::FindKey(std::string_view key) const {
  return index_.Find(StoredKey(key));
}

bool VariantLibrary::Contains(std::string_view key) const {
  return FindKey(key).Found;
}

std::int16_t VariantLibrary::PositionOf(std::string_view key) const {
  const FindResult found = FindKey(key);
  return found.Found ? found.Index : std::int16_t{-1};
}

std::unique_ptr<Storable> VariantLibrary::Get(std::string_view key) {
  const FindResult found = FindKey(key);
  if (!found.Found || !stream_) return nullptr;
  WriteHeld();
  stream_->Seek(base_offset_ + index_.PositionAt(found.Index));
  std::unique_ptr<Storable> object = stream_->ReadObject();
  // A record that could not be read whole, or as its entry says, yields
  // nothing.
  if (stream_->Status() != StreamStatus::StatusOk || !RecordEndsHere(found.Index)) return nullptr;
  return object;
}

bool VariantLibrary::KeysAscending() const {
  for (std::int16_t i = 1; i < index_.Count(); ++i) {
    if (CompareKeys(index_.KeyAt(static_cast<std::int16_t>(i - 1)), index_.KeyAt(i)) >= 0) {
      return false;
    }
  }
  return true;
}

std::int16_t VariantLibrary::EntryOfKeyAt(std::int16_t position, bool keys_ascending) const {
  if (keys_ascending) return position;
  const FindResult found = index_.Find(StoredKey(index_.KeyAt(position)));
  return found.Found ? found.Index : std::int16_t{-1};
}

ObjectStream* VariantLibrary::SeekRecord(std::int16_t position) {
  const std::int32_t record = index_.PositionAt(position);
  if (!stream_) return nullptr;
  WriteHeld();
  stream_->Seek(base_offset_ + record);
  return stream_.get();
}

bool VariantLibrary::RecordEndsHere(std::int16_t position) {
  if (!stream_) return false;
  WriteHeld();
  return EndsAt(*stream_,
                std::int64_t{base_offset_} + index_.PositionAt(position) + index_.SizeAt(position));
}

IndexEntry& VariantLibrary::EntryToPlace(std::string_view key) {
  key = StoredKey(key);
  const FindResult found = FindKey(key);
  if (!found.Found) {
    MakeRoomForAKey(index_);
    index_.InsertAt(found.Index, IndexEntry{0, 0, std::string(key)});
  }
  IndexEntry& entry = *index_.ItemAt(found.Index);
  entry.Position = index_offset_;
  PrepareWrite();
  loaded_index_offset_ = -1;  // the record goes where the index was
  modified_ = true;
  return entry;
}

void VariantLibrary::Put(const Storable* object, std::string_view key) {
  if (!stream_) return;
  WriteHeld();
  IndexEntry& entry = EntryToPlace(key);
  stream_->Seek(base_offset_ + index_offset_);
  stream_->WriteObject(object);
  index_offset_ = stream_->Position() - base_offset_;
  entry.Size = index_offset_ - entry.Position;
}

void VariantLibrary::PutRecord(std::string_view record, std::string_view key) {
  if (!stream_) return;
  if (!held_in_place_.empty()) WriteHeld();
  if (PutAtOnce(record, key)) return;
  IndexEntry& entry = EntryToPlace(key);
  if (held_.empty()) held_at_ = index_offset_;
  // Room for the largest run held, a record past the limit included, is
  // taken once: the runs fill the same memory, written only as they grow.
  if (held_.capacity() < 2 * kHeldBytes) held_.reserve(2 * kHeldBytes);
  held_.append(record);
  EndHeld(entry, record.size(), held_.size());
}

void VariantLibrary::PutRecordInPlace(std::string_view record, std::string_view key) {
  if (!stream_) return;
  const bool behind = held_in_place_.data() + held_in_place_.size() == record.data();
  if (!held_.empty() || !behind) WriteHeld();
  if (PutAtOnce(record, key)) return;
  IndexEntry& entry = EntryToPlace(key);
  if (held_in_place_.empty()) held_at_ = index_offset_;
  const char* const start = held_in_place_.empty() ? record.data() : held_in_place_.data();
  held_in_place_ = std::string_view(start, held_in_place_.size() + record.size());
  EndHeld(entry, record.size(), held_in_place_.size());
}

// A record longer than a block, or one that would end beyond the reach of
// a file position, goes to the stream at once, which says what is wrong.
bool VariantLibrary::PutAtOnce(std::string_view record, std::string_view key) {
  const std::int64_t end = std::int64_t{base_offset_} + index_offset_ + std::int64_t(record.size());
  if (record.size() <= kHeldBytes && end <= std::numeric_limits<std::int32_t>::max()) return false;
  WriteHeld();
  IndexEntry& entry = EntryToPlace(key);
  stream_->Seek(base_offset_ + index_offset_);
  stream_->Write(record.data(), record.size());
  index_offset_ = stream_->Position() - base_offset_;
  entry.Size = index_offset_ - entry.Position;
  return true;
}

// The entry of the record of `size` bytes just held back, and the end of
// the record data behind it; the run is written once it holds `held` bytes.
void VariantLibrary::EndHeld(IndexEntry& entry, std::size_t size, std::size_t held) {
  entry.Size = static_cast<std::int32_t>(size);
  index_offset_ += entry.Size;
  if (held >= held_limit_) WriteHeld();
}

void VariantLibrary::WriteHeld() {
  const std::string_view held = held_.empty() ? held_in_place_ : std::string_view(held_);
  if (held.empty() || !stream_) return;
  stream_->Seek(base_offset_ + held_at_);
  stream_->WriteWhole(held.data(), held.size());
  held_.clear();
  held_in_place_ = {};
  held_limit_ = std::min(2 * held_limit_, kHeldBytes);
}

void VariantLibrary::Delete(std::string_view key) {
  const FindResult found = FindKey(key);
  if (!found.Found) return;
  index_.RemoveAt(found.Index);
  modified_ = true;
}

// An index loaded from the file and changed only behind some of its
// entries (a key taken out) is written from the first change on, besides
// its Count: the bytes before are already there.
void VariantLibrary::Flush() {
  if (!modified_ || !stream_) return;
  WriteHeld();
  const std::int32_t in_place = IndexBytesInPlace();
  PrepareWrite(in_place);
  stream_->Seek(base_offset_ + index_offset_);
  index_.Store(*stream_, in_place > 0);
  WriteTrailerAndHeader();
  stream_->Flush();
  modified_ = false;
  FinishWrite();
}

std::int32_t VariantLibrary::IndexBytesInPlace() const {
  if (loaded_index_offset_ < 0 || loaded_index_offset_ != index_offset_) return 0;
  return index_.UnchangedBytes();
}

// The back link behind the index, then the header at the base.
void VariantLibrary::WriteTrailerAndHeader() {
  const std::int32_t data_length = stream_->Position() - base_offset_;
  stream_->Write(kBackLink, sizeof kBackLink);
  stream_->WriteInt32(data_length + 8);
  stream_->Seek(base_offset_);
  stream_->Write(kSignature, sizeof kSignature);
  stream_->WriteInt32(data_length);
  stream_->WriteInt32(index_offset_);
}

std::unique_ptr<ObjectStream> VariantLibrary::SwitchStream(std::unique_ptr<ObjectStream> stream,
                                                           bool pack) {
  WriteHeld();
  std::unique_ptr<ObjectStream> previous = std::move(stream_);
  stream_ = std::move(stream);
  loaded_index_offset_ = -1;
  const std::int32_t new_base = stream_->Position();
  PrepareWrite();
  if (pack) {
    stream_->Seek(new_base + kHeaderSize);
    CopyLiveRecords(*previous, new_base);
  } else {
    previous->Seek(base_offset_);
    stream_->CopyBytes(*previous, index_offset_);
  }
  modified_ = true;
  base_offset_ = new_base;
  return previous;
}

// Every live record in key order, back to back; the entries follow them.
// A record that does not end where its entry says stops the copy with the
// old stream in error: its entry's size is wrong, and the copy would cut
// the record or take foreign bytes with it. The records go through memory
// a batch at a time, each read once; one too long to be held goes through
// the streams alone. The entry the copy stopped at is noted as damaged.
void VariantLibrary::CopyLiveRecords(ObjectStream& from, std::int32_t new_base) {
  RecordBatch batch;
  std::int16_t first = 0;
  while (first < index_.Count()) {
    const std::int16_t end = batch.Take(index_, first);
    if (end == first) {
      if (!CopyLongRecord(from, *index_.ItemAt(first), new_base)) break;
      ++first;
      continue;
    }
    first = CopyBatch(from, batch, first, end, new_base);
    if (first != end) break;
  }
  if (first < index_.Count()) damage_ = {Damage::Record, first, IndexKey(first)};
  index_offset_ = stream_->Position() - new_base;
}

bool VariantLibrary::CopyLongRecord(ObjectStream& from, IndexEntry& entry, std::int32_t new_base) {
  if (!RecordEndsAsListed(from, entry)) return false;
  from.Seek(base_offset_ + entry.Position);
  entry.Position = stream_->Position() - new_base;
  stream_->CopyBytes(from, entry.Size);
  return true;
}

// The batch's records are checked in key order; those before the first
// that does not end as listed are written. Gives the position of that
// first one, `end` when every one was written.
std::int16_t VariantLibrary::CopyBatch(ObjectStream& from, RecordBatch& batch, std::int16_t first,
                                       std::int16_t end, std::int32_t new_base) {
  if (!batch.Read(from, base_offset_)) return first;
  std::int16_t n = first;
  while (n < end && HeldRecordEnds(from, batch.Record(n - first), *index_.ItemAt(n))) ++n;
  std::int32_t at = stream_->Position() - new_base;
  for (std::int16_t i = first; i < n; ++i) {
    IndexEntry& entry = *index_.ItemAt(i);
    entry.Position = at;
    at += entry.Size;
  }
  const std::span<const unsigned char> records = batch.Records(n - first);
  stream_->Write(records.data(), records.size());
  return n;
}

// The verdict on a record in memory is the one reading it as an object
// gives; where its bytes alone cannot tell, it is that read.
bool VariantLibrary::HeldRecordEnds(ObjectStream& from, std::span<const unsigned char> record,
                                    const IndexEntry& entry) const {
  const RecordCheck check = CheckRecord(record);
  if (check.Outcome == RecordCheck::Verdict::Undecided) return RecordEndsAsListed(from, entry);
  if (check.Outcome == RecordCheck::Verdict::Fails) from.Error(check.Status, check.Info);
  return check.Outcome == RecordCheck::Verdict::Ends;
}

// Reads the entry's record as an object: it must end at Position + Size.
bool VariantLibrary::RecordEndsAsListed(ObjectStream& from, const IndexEntry& entry) const {
  from.Seek(base_offset_ + entry.Position);
  from.ReadObject().reset();
  if (from.Status() != StreamStatus::StatusOk) return false;
  return EndsAt(from, std::int64_t{base_offset_} + entry.Position + entry.Size);
}

// The single gate before the library's stream is written: the guard, if
// any, readies the file for the update; when it cannot, the stream is put
// in error so that nothing reaches the file.
void VariantLibrary::PrepareWrite(std::int32_t index_kept) {
  if (writing_) return;
  writing_ = true;
  if (guard_ == nullptr || stream_->Status() != StreamStatus::StatusOk) return;
  // An update rewrites the header and writes from the index on, or from
  // the bytes of the index it keeps on, and its Count.
  const std::int64_t index = std::int64_t{base_offset_} + index_offset_;
  const ByteRange whole[] = {{base_offset_, kHeaderSize}, {index, ByteRange::ToFileEnd}};
  const ByteRange behind_kept[] = {{base_offset_, kHeaderSize},
                                   {index, kIndexCountSize},
                                   {index + index_kept, ByteRange::ToFileEnd}};
  const std::span<const ByteRange> overwritten =
      index_kept > 0 ? std::span<const ByteRange>(behind_kept) : std::span<const ByteRange>(whole);
  if (int error = guard_->BeforeUpdate(overwritten)) {
    stream_->Error(StreamStatus::StatusSystemError, static_cast<std::int16_t>(error));
  }
}

// The end of an update: header, records, index and back link are written
// and handed to the system; the guard makes them durable.
void VariantLibrary::FinishWrite() {
  writing_ = false;
  if (guard_ == nullptr || stream_->Status() != StreamStatus::StatusOk) return;
  if (int error = guard_->AfterUpdate()) {
    stream_->Error(StreamStatus::StatusSystemError, static_cast<std::int16_t>(error));
  }
}

}  // namespace kelvor::storage
