#include "model/variant_row_table.h"

#include <algorithm>
#include <limits>
#include <memory>

#include "model/row_decoder.h"
#include "storage/stream_registry.h"
#include "textutil/strings.h"

namespace kelvor::model {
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

// The row of the record at `at`, read from the window; a record that runs
// past the window's end is read again from a block of its own.
RowFields ReadFromWindow(storage::RecordWindow& window, std::int64_t at) {
  std::string_view bytes = window.From(at);
  RowFields row = DecodeRow(bytes);
  if (row.Result == RowDecode::OutOfBytes && window.Start() != at) {
    row = DecodeRow(window.FillAt(at));
  }
  return row;
}

// Whether the stream reader would read a variant's record as the decoder
// does: the variant's type id is the variant's registration.
bool VariantTypeRegistered() {
  return storage::FindStreamType(VariantTypeId) == &VariantRegistration();
}

}  // namespace

VariantRowTable::VariantRowTable(storage::VariantLibrary& library, bool keys_ascending)
    : VariantRowTable(library, keys_ascending, Limits{}) {}

VariantRowTable::VariantRowTable(storage::VariantLibrary& library, bool keys_ascending,
                                 Limits limits)
    : library_(library),
      keys_ascending_(keys_ascending),
      limits_(limits),
      slots_(static_cast<std::size_t>(std::max<std::int16_t>(library.Count(), 0))) {
  if (library.Stream() == nullptr || library.Status() != storage::StatusOk) return;
  if (!VariantTypeRegistered()) return;
  ReadRows();
}

std::vector<std::uint64_t> VariantRowTable::RecordsInFileOrder() const {
  // Keys that ascend are each their own entry; otherwise several keys may
  // lead to one entry, whose record is read once.
  std::vector<bool> wanted(keys_ascending_ ? 0 : slots_.size());
  std::vector<std::uint64_t> records;
  for (std::int16_t i = 0; i < library_.Count(); ++i) {
    const std::int16_t entry = library_.EntryOfKeyAt(i, keys_ascending_);
    if (entry < 0) continue;
    const std::int64_t at =
        std::int64_t{library_.BaseOffset()} + library_.Index().PositionAt(entry);
    if (!keys_ascending_) {
      if (wanted[static_cast<std::size_t>(entry)]) continue;
      wanted[static_cast<std::size_t>(entry)] = true;
    }
    records.push_back(RecordKey(at, entry));
  }
  SortRecordKeys(records);
  return records;
}

void VariantRowTable::ReadRows() {
  const std::vector<std::uint64_t> records = RecordsInFileOrder();
  notes_.reserve(std::min(limits_.NoteRoom, records.size() * textutil::kMaxText));
  storage::RecordWindow window(library_, limits_.BlockSize);
  for (const std::uint64_t record : records) {
    const RowFields row = ReadFromWindow(window, RecordAt(record));
    if (row.Result == RowDecode::Done) Keep(RecordEntry(record), row);
  }
}

void VariantRowTable::Keep(std::int16_t entry, const RowFields& row) {
  if (notes_.size() + row.Note.size() > limits_.NoteRoom) return;
  Slot& slot = slots_[static_cast<std::size_t>(entry)];
  slot = {static_cast<std::uint32_t>(notes_.size()), row.Number, row.Graded,
          static_cast<std::uint8_t>(row.Note.size()), true};
  notes_.append(row.Note);
}

std::optional<RowView> VariantRowTable::Row(std::int16_t position) {
  const std::int16_t entry = library_.EntryOfKeyAt(position, keys_ascending_);
  if (entry >= 0 && slots_[static_cast<std::size_t>(entry)].Held) {
    const Slot& slot = slots_[static_cast<std::size_t>(entry)];
    return RowView{slot.Number, slot.Graded,
                   std::string_view(notes_).substr(slot.NoteAt, slot.NoteLength)};
  }
  std::optional<VariantRow> read = ReadVariantRow(library_, position, keys_ascending_);
  if (!read) return std::nullopt;
  read_ = std::move(*read);
  return RowView{read_.Number, read_.Graded, read_.Note};
}

std::size_t VariantRowTable::RowsHeld() const {
  return static_cast<std::size_t>(
      std::count_if(slots_.begin(), slots_.end(), [](const Slot& s) { return s.Held; }));
}

}  // namespace kelvor::model
