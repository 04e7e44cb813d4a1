// The index of a library file: its entries in key order, each giving where
// the record of one key lies and how long it is.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "storage/coding.h"
#include "storage/collection.h"
#include "storage/object_stream.h"

namespace kelvor::storage {

// Stored as Position (4), Size (4), the key's length byte and characters.
struct IndexEntry {
  std::int32_t Position = 0;  // offset of the record from the library's base
  std::int32_t Size = 0;      // length of the record: type id and body
  std::string Key;            // at most 255 bytes
};

// Keys in byte order (bytes as unsigned values, then the shorter first):
// Var1 < Var10 < Var2. A key occurs at most once.
//
// Stored as a sorted collection (collection.h): Count, Capacity, GrowBy,
// the entries, the AllowEqualKeys byte; it grows, holds at most MaxItems
// entries and stops the program on a bad position as one does.
//
// A loaded index keeps the entries as the file stores them, with where
// each begins, and is looked up, listed, shortened and written in that
// form. The first entry handed out for change (ItemAt) or placed turns it into one
// array of entries, in no particular order, beside the order as a list of
// their places in it, two bytes each, so that placing a new key moves only
// those.
class LibraryIndex final {
 public:
  // A new index of a new library: no room yet, and room for this many
  // more keys each time it is full.
  static constexpr std::int16_t kNewCapacity = 0;
  static constexpr std::int16_t kNewGrowBy = 8;
  // The stored entry's fixed part: Position, Size and the key's length.
  static constexpr std::size_t kEntryFixedSize = 9;
  LibraryIndex() = default;
  LibraryIndex(const LibraryIndex&) = delete;
  LibraryIndex& operator=(const LibraryIndex&) = delete;

  // Replaces the entries with those stored at the stream's position, of
  // which the file holds `available` bytes. A damaged count reads no
  // entries and leaves the stream in error, as does an index that runs
  // past the end of the file.
  void Load(ObjectStream& stream, std::int64_t available);
  // Writes the stored form at the stream's position. With `only_changed`
  // (when the file holds the form as loaded, UnchangedBytes of it) the
  // unchanged bytes are passed over: Count, then from UnchangedBytes on.
  void Store(ObjectStream& stream, bool only_changed = false) const;
  // How many bytes at the start of the stored form are still as they were
  // loaded, apart from Count: the other counts and the entries before the
  // first one placed, taken out or handed out for change since. 0 when
  // there is no loaded form to go by (a new or cleared index, or one whose
  // capacity changed).
  std::int32_t UnchangedBytes() const;
  // Makes the index new again: no entries, the new capacity and step.
  void Clear();

  // The index is in one form or the other, and the other is empty.
  std::int16_t Count() const {
    return static_cast<std::int16_t>(order_.size() + stored_at_.size());
  }
  std::int16_t Capacity() const { return capacity_; }
  std::int16_t GrowBy() const { return grow_by_; }
  // Never set in an index the program makes; a stored one brings its own.
  bool AllowEqualKeys() const { return allow_equal_keys_ != 0; }
  // Clamped to Count .. MaxItems.
  void SetCapacity(std::int16_t capacity);

  // The parts of the entry at a position, in whichever form the index is.
  // A position outside 0 .. Count - 1 is the fatal stop 213.
  std::string_view KeyAt(std::int16_t position) const {
    CheckPosition(position);
    if (stored_at_.empty()) return entries_[order_[position]].Key;
    const unsigned char* entry = StoredEntry(position);
    return {reinterpret_cast<const char*>(entry + kEntryFixedSize), entry[8]};
  }
  std::int32_t PositionAt(std::int16_t position) const {
    CheckPosition(position);
    if (stored_at_.empty()) return entries_[order_[position]].Position;
    return static_cast<std::int32_t>(DecodeFixed32(StoredEntry(position)));
  }
  std::int32_t SizeAt(std::int16_t position) const {
    CheckPosition(position);
    if (stored_at_.empty()) return entries_[order_[position]].Size;
    return static_cast<std::int32_t>(DecodeFixed32(StoredEntry(position) + 4));
  }

  // The position of the first entry whose record does not begin at `first`
  // or later, is shorter than `least_size` or does not end by `end`; -1
  // when every one lies within. Opening a library asks it of every entry,
  // so it walks the stored form without a check per position.
  std::int16_t FirstEntryOutside(std::int32_t first, std::int32_t least_size,
                                 std::int64_t end) const;

  // The entry itself, to change: the index takes the array form. A
  // position outside 0 .. Count - 1 is the fatal stop 213.
  IndexEntry* ItemAt(std::int16_t position);
  // A copy of the entry, in whichever form the index is.
  IndexEntry EntryAt(std::int16_t position) const {
    return {PositionAt(position), SizeAt(position), std::string(KeyAt(position))};
  }
  // Places the entry at 0 .. Count, growing by GrowBy when full; an index
  // that cannot grow is the fatal stop 214.
  void InsertAt(std::int16_t position, IndexEntry entry);
  void RemoveAt(std::int16_t position);
  // Binary search, as in a sorted collection.
  FindResult Find(std::string_view key) const;

 private:
  using Slot = std::uint16_t;
  void CheckPosition(std::int16_t position) const {
    if (position < 0 || position >= Count()) StopOnCollectionError(CollectionError::BadIndex);
  }
  Slot NewSlot(IndexEntry entry);
  bool TakeEntries(ObjectStream& stream, std::int64_t available, std::int16_t count);
  bool Need(ObjectStream& stream, std::int64_t& unread, std::size_t at, std::size_t count);
  // Turns the stored entries into the array.
  void MakeArray();
  const unsigned char* StoredEntry(std::int16_t position) const {
    return reinterpret_cast<const unsigned char*>(stored_.data()) + stored_at_[position];
  }

  void ChangedFrom(std::int16_t position) { kept_ = std::min(kept_, position); }

  // The stored form: the bytes from the first entry on as the file holds
  // them, and where the entry of each position begins in them.
  std::string stored_;
  std::vector<std::uint32_t> stored_at_;
  // The array form.
  std::vector<IndexEntry> entries_;
  std::vector<Slot> order_;  // the slot of each position
  std::vector<Slot> free_;   // slots that no position uses
  // The leading positions whose entries are as loaded, and whether the
  // counts other than Count are.
  std::int16_t kept_ = 0;
  bool counts_kept_ = false;
  std::int16_t capacity_ = kNewCapacity;
  std::int16_t grow_by_ = kNewGrowBy;
  std::uint8_t allow_equal_keys_ = 0;
};

// The key order of the index. Inline: a search, and the check that an
// index's keys ascend, compare many.
inline std::int16_t CompareKeys(std::string_view left, std::string_view right) {
  const std::size_t common = std::min(left.size(), right.size());
  for (std::size_t i = 0; i < common; ++i) {
    const auto l = static_cast<unsigned char>(left[i]);
    const auto r = static_cast<unsigned char>(right[i]);
    if (l != r) return l < r ? -1 : 1;
  }
  if (left.size() == right.size()) return 0;
  return left.size() < right.size() ? -1 : 1;
}

}  // namespace kelvor::storage
