// The index of a library file: its entries in key order, each giving where
// the record of one key lies and how long it is.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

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
class LibraryIndex final : public SortedCollection<IndexEntry, std::string_view> {
 public:
  // A new index of a new library: no room yet, and room for this many
  // more keys each time it is full.
  static constexpr std::int16_t kNewCapacity = 0;
  static constexpr std::int16_t kNewGrowBy = 8;
  LibraryIndex() : SortedCollection(kNewCapacity, kNewGrowBy) {}

  // Replaces the entries with those stored at the stream's position. A
  // damaged count reads no entries and leaves the stream in error.
  void Load(ObjectStream& stream) { LoadSortedCollection(stream); }
  // Makes the index new again: no entries, the new capacity and step.
  void Clear();

  std::unique_ptr<IndexEntry> ReadItem(ObjectStream& stream) override;
  void WriteItem(ObjectStream& stream, const IndexEntry& entry) const override;
  std::int16_t Compare(const std::string_view& left, const std::string_view& right) const override;
  std::string_view KeyOfItem(const IndexEntry& entry) const override { return entry.Key; }
};

// The key order of the index.
std::int16_t CompareKeys(std::string_view left, std::string_view right);

}  // namespace kelvor::storage
