#include "storage/record_window.h"

#include <algorithm>
#include <cstddef>

namespace kelvor::storage {
namespace {

// The entries of the places: the keys' own when they ascend, each its own
// entry; otherwise several keys may lead to one entry, whose record is
// read once.
std::vector<std::int16_t> EntriesOfKeys(const VariantLibrary& library, bool keys_ascending) {
  const auto count = static_cast<std::size_t>(std::max<std::int16_t>(library.Count(), 0));
  std::vector<std::int16_t> entries;
  entries.reserve(count);
  std::vector<bool> wanted(keys_ascending ? 0 : count);
  for (std::int16_t i = 0; i < library.Count(); ++i) {
    const std::int16_t entry = library.EntryOfKeyAt(i, keys_ascending);
    if (entry < 0) continue;
    if (!keys_ascending) {
      if (wanted[static_cast<std::size_t>(entry)]) continue;
      wanted[static_cast<std::size_t>(entry)] = true;
    }
    entries.push_back(entry);
  }
  return entries;
}

// A page at least, and no more stretches than records.
int StretchBits(std::uint32_t last, std::size_t records) {
  int bits = RecordOrder::kPageBits;
  while ((last >> bits) > records) ++bits;
  return bits;
}

}  // namespace

// The entries are counted into the stretches their records begin in, then
// placed: two passes over the entries and two small arrays, where sorting
// them takes many passes or comparisons. Records far apart, a few in a
// stretch, are then sorted within it.
RecordOrder RecordsInFileOrder(const VariantLibrary& library, bool keys_ascending) {
  RecordOrder order;
  std::vector<std::int16_t> entries = EntriesOfKeys(library, keys_ascending);
  const LibraryIndex& index = library.Index();
  const auto place = [&index](std::int16_t entry) {
    return static_cast<std::uint32_t>(index.PositionAt(entry));
  };
  std::uint32_t last = 0;
  for (const std::int16_t entry : entries) last = std::max(last, place(entry));
  const int bits = order.StretchBits = StretchBits(last, entries.size());
  const auto stretch = [&](std::int16_t entry) { return place(entry) >> bits; };
  std::vector<std::uint32_t> ends((last >> bits) + 2);
  for (const std::int16_t entry : entries) ++ends[stretch(entry) + 1];
  for (std::size_t s = 1; s < ends.size(); ++s) ends[s] += ends[s - 1];
  order.Entries.resize(entries.size());
  for (const std::int16_t entry : entries) order.Entries[ends[stretch(entry)]++] = entry;
  if (bits == RecordOrder::kPageBits) return order;
  const auto before = [&place](std::int16_t a, std::int16_t b) {
    return place(a) != place(b) ? place(a) < place(b) : a < b;
  };
  // ends[s] is now where stretch s ends.
  auto from = order.Entries.begin();
  for (std::size_t s = 0; s + 1 < ends.size(); ++s) {
    const auto to = order.Entries.begin() + static_cast<std::ptrdiff_t>(ends[s]);
    std::sort(from, to, before);
    from = to;
  }
  return order;
}

RecordWindow::RecordWindow(const VariantLibrary& library, std::size_t block_size)
    : stream_(library.Stream()),
      block_size_(block_size),
      block_(std::make_unique_for_overwrite<char[]>(block_size)) {}

std::string_view RecordWindow::From(std::int64_t at) const {
  if (start_ < 0 || at < start_ || at - start_ >= static_cast<std::int64_t>(held_)) return {};
  const auto skip = static_cast<std::size_t>(at - start_);
  return std::string_view(block_.get() + skip, held_ - skip);
}

std::string_view RecordWindow::FillAt(std::int64_t at) {
  start_ = at;
  held_ = 0;
  if (stream_ == nullptr) return {};
  held_ = stream_->ReadAt(block_.get(), block_size_, at);
  return From(at);
}

}  // namespace kelvor::storage
