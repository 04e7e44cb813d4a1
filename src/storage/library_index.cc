#include "storage/library_index.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "storage/block_writer.h"
#include "storage/coding.h"

namespace kelvor::storage {
namespace {

constexpr std::size_t kCountsSize = 6;  // Count, Capacity, GrowBy
constexpr std::size_t kEntryFixedSize = LibraryIndex::kEntryFixedSize;
constexpr std::size_t kLongestEntry = kEntryFixedSize + 255;
// The entries of the longest index, and what is read at once.
constexpr std::int64_t kLongestEntries = std::int64_t{MaxItems} * (kEntryFixedSize + 255);
constexpr std::int64_t kBlockSize = 32768;

std::int16_t Int16At(const unsigned char* bytes) {
  return static_cast<std::int16_t>(DecodeFixed16(bytes));
}

std::int32_t Int32At(const unsigned char* bytes) {
  return static_cast<std::int32_t>(DecodeFixed32(bytes));
}

}  // namespace

void LibraryIndex::Clear() {
  stored_ = {};
  stored_at_ = {};
  entries_ = {};
  order_ = {};
  free_ = {};
  capacity_ = kNewCapacity;
  grow_by_ = kNewGrowBy;
  allow_equal_keys_ = 0;
  kept_ = 0;
  counts_kept_ = false;
}

void LibraryIndex::SetCapacity(std::int16_t capacity) {
  capacity_ = std::clamp(capacity, Count(), MaxItems);
  counts_kept_ = false;
}

void LibraryIndex::MakeArray() {
  if (stored_at_.empty()) return;
  const auto count = static_cast<std::int16_t>(stored_at_.size());
  entries_.reserve(static_cast<std::size_t>(std::max(capacity_, count)));
  order_.reserve(entries_.capacity());
  for (std::int16_t i = 0; i < count; ++i) {
    const unsigned char* stored = StoredEntry(i);
    IndexEntry& entry = entries_.emplace_back();
    entry.Position = Int32At(stored);
    entry.Size = Int32At(stored + 4);
    entry.Key.assign(reinterpret_cast<const char*>(stored + kEntryFixedSize), stored[8]);
    order_.push_back(static_cast<Slot>(i));
  }
  stored_at_ = {};
  stored_ = {};
}

std::int16_t LibraryIndex::FirstEntryOutside(std::int32_t first, std::int32_t least_size,
                                             std::int64_t end) const {
  const auto within = [&](std::int32_t position, std::int32_t size) {
    return position >= first && size >= least_size && std::int64_t{position} + size <= end;
  };
  for (std::size_t i = 0; i < stored_at_.size(); ++i) {
    const unsigned char* entry =
        reinterpret_cast<const unsigned char*>(stored_.data()) + stored_at_[i];
    if (!within(Int32At(entry), Int32At(entry + 4))) return static_cast<std::int16_t>(i);
  }
  for (std::size_t i = 0; i < order_.size(); ++i) {
    const IndexEntry& entry = entries_[order_[i]];
    if (!within(entry.Position, entry.Size)) return static_cast<std::int16_t>(i);
  }
  return -1;
}

IndexEntry* LibraryIndex::ItemAt(std::int16_t position) {
  CheckPosition(position);
  MakeArray();
  ChangedFrom(position);  // the caller may change the entry
  return &entries_[order_[position]];
}

// Room for the most entries an index holds is taken once, when the
// entries first outgrow their room: memory not yet written costs nothing,
// and the entries are never moved again.
LibraryIndex::Slot LibraryIndex::NewSlot(IndexEntry entry) {
  if (free_.empty()) {
    if (entries_.size() == entries_.capacity()) {
      entries_.reserve(static_cast<std::size_t>(MaxItems));
      order_.reserve(static_cast<std::size_t>(MaxItems));
    }
    entries_.push_back(std::move(entry));
    return static_cast<Slot>(entries_.size() - 1);
  }
  const Slot slot = free_.back();
  free_.pop_back();
  entries_[slot] = std::move(entry);
  return slot;
}

void LibraryIndex::InsertAt(std::int16_t position, IndexEntry entry) {
  if (position < 0 || position > Count()) StopOnCollectionError(CollectionError::BadIndex);
  if (Count() == capacity_) {
    SetCapacity(static_cast<std::int16_t>(std::clamp(Count() + grow_by_, 0, int{MaxItems})));
    if (Count() == capacity_) StopOnCollectionError(CollectionError::CollectionFull);
  }
  MakeArray();
  const Slot slot = NewSlot(std::move(entry));
  order_.insert(order_.begin() + position, slot);
  ChangedFrom(position);
}

void LibraryIndex::RemoveAt(std::int16_t position) {
  CheckPosition(position);
  ChangedFrom(position);
  if (!stored_at_.empty()) {
    stored_at_.erase(stored_at_.begin() + position);
    return;
  }
  const Slot slot = order_[position];
  order_.erase(order_.begin() + position);
  entries_[slot] = IndexEntry{};
  free_.push_back(slot);
}

FindResult LibraryIndex::Find(std::string_view key) const {
  return SearchSorted(Count(), AllowEqualKeys(), [&](int position) {
    return CompareKeys(KeyAt(static_cast<std::int16_t>(position)), key);
  });
}

// The counts, then the entries as stored; a stored count beyond the
// capacity that the index itself declares (a damaged file) reads no
// entries.
void LibraryIndex::Load(ObjectStream& stream, std::int64_t available) {
  Clear();
  if (available < static_cast<std::int64_t>(kCountsSize))
    return stream.Error(StreamStatus::StatusReadPastEnd, 0);
  unsigned char counts[kCountsSize];
  stream.Read(counts, sizeof counts);
  if (stream.Status() != StreamStatus::StatusOk) return;
  const std::int16_t count = Int16At(counts);
  const std::int16_t stored_capacity = Int16At(counts + 2);
  capacity_ = std::clamp(stored_capacity, std::int16_t{0}, MaxItems);
  grow_by_ = Int16At(counts + 4);
  if (count < 0 || count > capacity_) return stream.Error(StreamStatus::StatusReadPastEnd, 0);
  if (!TakeEntries(stream, available - static_cast<std::int64_t>(kCountsSize), count)) return;
  kept_ = count;
  // A capacity beyond what an index holds is written back as that.
  counts_kept_ = stored_capacity == capacity_;
}

// The entries and the AllowEqualKeys byte behind them are read a block at
// a time into stored_, and where each entry begins is noted; the bytes
// that were read behind them are dropped.
bool LibraryIndex::TakeEntries(ObjectStream& stream, std::int64_t available, std::int16_t count) {
  std::int64_t unread = available;
  stored_.reserve(static_cast<std::size_t>(std::min(available, kLongestEntries + kBlockSize)));
  stored_at_.reserve(static_cast<std::size_t>(count));
  std::size_t at = 0;
  for (std::int16_t i = 0; i < count; ++i) {
    // Where the longest entry is held already, nothing more need be read.
    if (stored_.size() - at < kLongestEntry && !Need(stream, unread, at, kEntryFixedSize)) {
      return false;
    }
    const std::size_t length = kEntryFixedSize + static_cast<unsigned char>(stored_[at + 8]);
    if (stored_.size() - at < kLongestEntry && !Need(stream, unread, at, length)) return false;
    stored_at_.push_back(static_cast<std::uint32_t>(at));
    at += length;
  }
  if (!Need(stream, unread, at, 1)) return false;
  allow_equal_keys_ = static_cast<std::uint8_t>(stored_[at]);
  stored_.resize(at);
  return true;
}

// Whether stored_ holds `count` bytes from `at` on, after reading blocks
// behind what it holds; a file that ends before them is a read past its
// end.
bool LibraryIndex::Need(ObjectStream& stream, std::int64_t& unread, std::size_t at,
                        std::size_t count) {
  while (stored_.size() < at + count) {
    if (unread <= 0) {
      stream.Error(StreamStatus::StatusReadPastEnd, 0);
      return false;
    }
    const auto n = static_cast<std::size_t>(std::min<std::int64_t>(unread, kBlockSize));
    const std::size_t held = stored_.size();
    stored_.resize(held + n);
    stream.Read(stored_.data() + held, n);
    unread -= static_cast<std::int64_t>(n);
    if (stream.Status() != StreamStatus::StatusOk) return false;
  }
  return true;
}

std::int32_t LibraryIndex::UnchangedBytes() const {
  if (!counts_kept_) return 0;
  std::int32_t bytes = kCountsSize;
  for (std::int16_t i = 0; i < kept_; ++i) {
    bytes += static_cast<std::int32_t>(kEntryFixedSize + KeyAt(i).size());
  }
  return bytes;
}

void LibraryIndex::Store(ObjectStream& stream, bool only_changed) const {
  BlockWriter writer(stream);
  unsigned char counts[kCountsSize];
  EncodeFixed16(counts, static_cast<std::uint16_t>(Count()));
  EncodeFixed16(counts + 2, static_cast<std::uint16_t>(capacity_));
  EncodeFixed16(counts + 4, static_cast<std::uint16_t>(grow_by_));
  std::int16_t first = 0;
  if (only_changed && counts_kept_) {
    writer.Put(counts, 2);
    writer.Finish();
    stream.Seek(stream.Position() - 2 + UnchangedBytes());
    first = kept_;
  } else {
    writer.Put(counts, sizeof counts);
  }
  for (std::int16_t i = first; i < Count(); ++i) {
    const std::string_view key = KeyAt(i).substr(0, kMaxStringLength);
    unsigned char fixed[kEntryFixedSize];
    EncodeFixed32(fixed, static_cast<std::uint32_t>(PositionAt(i)));
    EncodeFixed32(fixed + 4, static_cast<std::uint32_t>(SizeAt(i)));
    fixed[8] = static_cast<unsigned char>(key.size());
    writer.Put(fixed, sizeof fixed);
    writer.Put(key.data(), key.size());
  }
  writer.Put(&allow_equal_keys_, 1);
  writer.Finish();
}

}  // namespace kelvor::storage
