#include "storage/library_index.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "storage/coding.h"
#include "storage/stream_blocks.h"

namespace kelvor::storage {
namespace {

constexpr std::size_t kCountsSize = 6;      // Count, Capacity, GrowBy
constexpr std::size_t kEntryFixedSize = 9;  // Position, Size, key length

std::int16_t Int16At(const unsigned char* bytes) {
  return static_cast<std::int16_t>(DecodeFixed16(bytes));
}

std::int32_t Int32At(const unsigned char* bytes) {
  return static_cast<std::int32_t>(DecodeFixed32(bytes));
}

}  // namespace

std::int16_t CompareKeys(std::string_view left, std::string_view right) {
  const std::size_t common = std::min(left.size(), right.size());
  if (const int c = common == 0 ? 0 : std::memcmp(left.data(), right.data(), common); c != 0) {
    return c < 0 ? -1 : 1;
  }
  if (left.size() == right.size()) return 0;
  return left.size() < right.size() ? -1 : 1;
}

void LibraryIndex::Clear() {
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

void LibraryIndex::CheckPosition(std::int16_t position) const {
  if (position < 0 || position >= Count()) StopOnCollectionError(BadIndex);
}

IndexEntry* LibraryIndex::ItemAt(std::int16_t position) {
  CheckPosition(position);
  ChangedFrom(position);  // the caller may change the entry
  return &entries_[order_[position]];
}

const IndexEntry* LibraryIndex::ItemAt(std::int16_t position) const {
  CheckPosition(position);
  return &entries_[order_[position]];
}

LibraryIndex::Slot LibraryIndex::NewSlot(IndexEntry entry) {
  if (free_.empty()) {
    entries_.push_back(std::move(entry));
    return static_cast<Slot>(entries_.size() - 1);
  }
  const Slot slot = free_.back();
  free_.pop_back();
  entries_[slot] = std::move(entry);
  return slot;
}

void LibraryIndex::InsertAt(std::int16_t position, IndexEntry entry) {
  if (position < 0 || position > Count()) StopOnCollectionError(BadIndex);
  if (Count() == capacity_) {
    SetCapacity(static_cast<std::int16_t>(std::clamp(Count() + grow_by_, 0, int{MaxItems})));
    if (Count() == capacity_) StopOnCollectionError(CollectionFull);
  }
  const Slot slot = NewSlot(std::move(entry));
  order_.insert(order_.begin() + position, slot);
  ChangedFrom(position);
}

void LibraryIndex::RemoveAt(std::int16_t position) {
  CheckPosition(position);
  const Slot slot = order_[position];
  order_.erase(order_.begin() + position);
  entries_[slot] = IndexEntry{};
  free_.push_back(slot);
  ChangedFrom(position);
}

FindResult LibraryIndex::Find(std::string_view key) const {
  return SearchSorted(Count(), AllowEqualKeys(), [&](int position) {
    return CompareKeys(entries_[order_[position]].Key, key);
  });
}

// The counts, then the entries one after the other from the blocks read;
// a stored count beyond the capacity that the index itself declares (a
// damaged file) reads no entries.
void LibraryIndex::Load(ObjectStream& stream, std::int64_t available) {
  Clear();
  BlockReader reader(stream, available);
  const unsigned char* counts = reader.Take(kCountsSize);
  if (counts == nullptr) return;
  const std::int16_t count = Int16At(counts);
  const std::int16_t stored_capacity = Int16At(counts + 2);
  capacity_ = std::clamp(stored_capacity, std::int16_t{0}, MaxItems);
  grow_by_ = Int16At(counts + 4);
  if (count < 0 || count > capacity_) return stream.Error(StatusReadPastEnd, 0);
  entries_.reserve(static_cast<std::size_t>(capacity_));
  order_.reserve(static_cast<std::size_t>(capacity_));
  for (std::int16_t i = 0; i < count; ++i) {
    if (!LoadEntry(reader)) return;
  }
  const unsigned char* allow = reader.Take(1);
  if (allow == nullptr) return;
  allow_equal_keys_ = *allow;
  kept_ = count;
  // A capacity beyond what an index holds is written back as that.
  counts_kept_ = stored_capacity == capacity_;
}

// The entry is made in its place in the array: a key of up to 15 bytes is
// copied once and allocates nothing.
bool LibraryIndex::LoadEntry(BlockReader& reader) {
  const unsigned char* fixed = reader.Take(kEntryFixedSize);
  if (fixed == nullptr) return false;
  const std::int32_t position = Int32At(fixed);
  const std::int32_t size = Int32At(fixed + 4);
  const std::size_t length = fixed[8];
  const unsigned char* key = reader.Take(length);  // may move the block
  if (key == nullptr) return false;
  IndexEntry& entry = entries_.emplace_back();
  entry.Position = position;
  entry.Size = size;
  entry.Key.assign(reinterpret_cast<const char*>(key), length);
  order_.push_back(static_cast<Slot>(entries_.size() - 1));
  return true;
}

std::int32_t LibraryIndex::UnchangedBytes() const {
  if (!counts_kept_) return 0;
  std::int32_t bytes = kCountsSize;
  for (std::int16_t i = 0; i < kept_; ++i) {
    bytes += static_cast<std::int32_t>(kEntryFixedSize + entries_[order_[i]].Key.size());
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
    const IndexEntry& entry = entries_[order_[i]];
    unsigned char fixed[kEntryFixedSize];
    EncodeFixed32(fixed, static_cast<std::uint32_t>(entry.Position));
    EncodeFixed32(fixed + 4, static_cast<std::uint32_t>(entry.Size));
    const std::size_t length = std::min(entry.Key.size(), textutil::kMaxText);
    fixed[8] = static_cast<unsigned char>(length);
    writer.Put(fixed, sizeof fixed);
    writer.Put(entry.Key.data(), length);
  }
  writer.Put(&allow_equal_keys_, 1);
  writer.Finish();
}

}  // namespace kelvor::storage
