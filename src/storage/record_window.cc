#include "storage/record_window.h"

namespace kelvor::storage {
namespace {

constexpr int kEntryBits = 16;

// A record's place in the file and its entry, in one number that sorts by
// the place.
std::uint64_t RecordKey(std::int64_t at, std::int16_t entry) {
  return static_cast<std::uint64_t>(at) << kEntryBits | static_cast<std::uint16_t>(entry);
}
std::int64_t RecordAt(std::uint64_t key) {
  return static_cast<std::int64_t>(key >> kEntryBits);
}
std::int16_t RecordEntry(std::uint64_t key) {
  return static_cast<std::int16_t>(key & 0xFFFF);
}

// Sorts the numbers by their bits from the lowest up, eleven at a time,
// as far as the highest bit any of them has: a few passes over them, where
// a comparison sort takes many more for the keys of a large index.
void SortRecordKeys(std::vector<std::uint64_t>& keys) {
  constexpr int kDigitBits = 11;
  constexpr std::size_t kDigits = std::size_t{1} << kDigitBits;
  std::uint64_t all_bits = 0;
  for (const std::uint64_t key : keys) all_bits |= key;
  std::vector<std::uint64_t> other(keys.size());
  for (int shift = 0; shift < 64 && (all_bits >> shift) != 0; shift += kDigitBits) {
    std::vector<std::size_t> starts(kDigits + 1);
    for (const std::uint64_t key : keys) ++starts[((key >> shift) & (kDigits - 1)) + 1];
    for (std::size_t d = 1; d <= kDigits; ++d) starts[d] += starts[d - 1];
    for (const std::uint64_t key : keys) other[starts[(key >> shift) & (kDigits - 1)]++] = key;
    keys.swap(other);
  }
}

}  // namespace

std::vector<RecordInFile> RecordsInFileOrder(const VariantLibrary& library, bool keys_ascending) {
  // Keys that ascend are each their own entry; otherwise several keys may
  // lead to one entry, whose record is read once.
  std::vector<bool> wanted(keys_ascending ? 0 : static_cast<std::size_t>(library.Count()));
  std::vector<std::uint64_t> keys;
  for (std::int16_t i = 0; i < library.Count(); ++i) {
    const std::int16_t entry = library.EntryOfKeyAt(i, keys_ascending);
    if (entry < 0) continue;
    const std::int64_t at = std::int64_t{library.BaseOffset()} + library.Index().PositionAt(entry);
    if (!keys_ascending) {
      if (wanted[static_cast<std::size_t>(entry)]) continue;
      wanted[static_cast<std::size_t>(entry)] = true;
    }
    keys.push_back(RecordKey(at, entry));
  }
  SortRecordKeys(keys);
  std::vector<RecordInFile> records;
  records.reserve(keys.size());
  for (const std::uint64_t key : keys) records.push_back({RecordAt(key), RecordEntry(key)});
  return records;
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
