#include "storage/library_index.h"

#include <algorithm>
#include <cstring>

namespace kelvor::storage {

std::int16_t CompareKeys(std::string_view left, std::string_view right) {
  const std::size_t common = std::min(left.size(), right.size());
  for (std::size_t i = 0; i < common; ++i) {
    const auto a = static_cast<unsigned char>(left[i]);
    const auto b = static_cast<unsigned char>(right[i]);
    if (a != b) return a < b ? -1 : 1;
  }
  if (left.size() == right.size()) return 0;
  return left.size() < right.size() ? -1 : 1;
}

void LibraryIndex::Clear() {
  ResetSorted(kNewCapacity, kNewGrowBy);
}

std::unique_ptr<IndexEntry> LibraryIndex::ReadItem(ObjectStream& stream) {
  auto entry = std::make_unique<IndexEntry>();
  entry->Position = stream.ReadInt32();
  entry->Size = stream.ReadInt32();
  entry->Key = stream.ReadString();
  return entry;
}

void LibraryIndex::WriteItem(ObjectStream& stream, const IndexEntry& entry) const {
  stream.WriteInt32(entry.Position);
  stream.WriteInt32(entry.Size);
  stream.WriteString(entry.Key);
}

std::int16_t LibraryIndex::Compare(const std::string_view& left,
                                   const std::string_view& right) const {
  return CompareKeys(left, right);
}

}  // namespace kelvor::storage
