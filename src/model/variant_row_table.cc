#include "model/variant_row_table.h"

#include <algorithm>
#include <memory>

#include "model/row_decoder.h"
#include "platform/bench_switch.h"
#include "storage/stream_registry.h"

namespace kelvor::model {
namespace {

// The row of the record of `size` bytes at `at`, read from the window; a
// record that the window does not hold whole is read again from a block
// filled at `fill_from` (RecordOrder::FillFrom), then from a block of its
// own. Only a record that ends where its entry says is Done: the row,
// the last of its fields, ends at the record's last byte.
RowDecode ReadFromWindow(storage::RecordWindow& window, std::int64_t at, std::int64_t fill_from,
                         std::size_t size, RowView* row) {
  std::string_view bytes = window.From(at).substr(0, size);
  RowDecode result = DecodeRow(bytes, row);
  for (const std::int64_t fill : {fill_from, at}) {
    if (result != RowDecode::OutOfBytes || window.Start() == fill) continue;
    window.FillAt(fill);
    bytes = window.From(at).substr(0, size);
    result = DecodeRow(bytes, row);
  }
  if (result != RowDecode::Done) return result;
  const auto end = static_cast<std::size_t>(row->Note.data() + row->Note.size() - bytes.data());
  return end == size ? RowDecode::Done : RowDecode::Doubt;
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
  if (library.Stream() == nullptr || library.Status() != storage::StreamStatus::StatusOk) return;
  if (!VariantTypeRegistered()) return;
  // Reading the rows in file order through the window: a list of 16380
  // variants in 3.3 ms on two processors (3.6 on all), against 8.6 (9.1)
  // with every row read from the stream when asked for (bench/README.md,
  // "rows-in-file-order").
  if (platform::BenchSwitchedOff("rows-in-file-order")) return;
  ReadRows();
}

void VariantRowTable::ReadRows() {
  const storage::RecordOrder order = storage::RecordsInFileOrder(library_, keys_ascending_);
  notes_.reserve(std::min(limits_.NoteRoom, order.Entries.size() * storage::kMaxStringLength));
  storage::RecordWindow window(library_, limits_.BlockSize);
  const storage::LibraryIndex& index = library_.Index();
  const std::int64_t base = library_.BaseOffset();
  for (const std::int16_t entry : order.Entries) {
    const std::int32_t position = index.PositionAt(entry);
    const auto size = static_cast<std::size_t>(index.SizeAt(entry));
    RowView row;
    if (ReadFromWindow(window, base + position, base + order.FillFrom(position), size, &row) ==
        RowDecode::Done) {
      Keep(entry, row);
    }
  }
}

void VariantRowTable::Keep(std::int16_t entry, const RowView& row) {
  if (notes_.size() + row.Note.size() > limits_.NoteRoom) return;
  slots_[static_cast<std::size_t>(entry)] = {static_cast<std::uint32_t>(notes_.size()), row.Number,
                                             row.Graded,
                                             static_cast<std::uint8_t>(row.Note.size())};
  notes_.append(row.Note);
}

std::optional<RowView> VariantRowTable::Row(std::int16_t position) {
  const std::int16_t entry = library_.EntryOfKeyAt(position, keys_ascending_);
  if (entry >= 0 && slots_[static_cast<std::size_t>(entry)].Held()) {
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
      std::count_if(slots_.begin(), slots_.end(), [](const Slot& s) { return s.Held(); }));
}

}  // namespace kelvor::model
