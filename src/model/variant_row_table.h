// The rows a list shows, read for the whole library before the first is
// shown: the records are visited in the order they lie in the file and
// read through a window of large blocks (storage/record_window.h), their
// rows kept in a compact table and given out in key order. A row the
// table does not hold (a record beyond a block, anything doubtful, a note
// beyond the notes' room) is read by ReadVariantRow when it is asked for,
// so every row, and the first that cannot be read, is what it gives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/row_decoder.h"
#include "model/variant.h"
#include "storage/record_window.h"
#include "storage/variant_library.h"

namespace kelvor::model {

class VariantRowTable {
 public:
  struct Limits {
    // The size of the blocks the records are read in.
    std::size_t BlockSize = storage::RecordWindow::kBlockSize;
    // The room the table keeps notes in; a row whose note finds none left
    // is read from the stream when asked for.
    std::size_t NoteRoom = std::size_t{2} << 20;
  };

  // Reads the rows of the entries that the keys lead to (EntryOfKeyAt with
  // `keys_ascending`, as ReadVariantRow takes it).
  VariantRowTable(storage::VariantLibrary& library, bool keys_ascending);
  VariantRowTable(storage::VariantLibrary& library, bool keys_ascending, Limits limits);

  // The row of the key at `position`, or none where ReadVariantRow gives
  // none; its note points into the table, valid until the next call.
  std::optional<RowView> Row(std::int16_t position);
  // How many entries' rows the table holds.
  std::size_t RowsHeld() const;

 private:
  // Eight bytes an entry: the table of the largest index touches few
  // pages of memory.
  struct Slot {
    static constexpr std::uint32_t kNotHeld = UINT32_MAX;
    std::uint32_t NoteAt = kNotHeld;
    std::uint16_t Number = 0;
    std::uint8_t Graded = 0;
    std::uint8_t NoteLength = 0;
    bool Held() const { return NoteAt != kNotHeld; }
  };
  // Reads the rows of the records, in file order, into the slots of their
  // entries and the notes into notes_.
  void ReadRows();
  void Keep(std::int16_t entry, const RowView& row);

  storage::VariantLibrary& library_;
  const bool keys_ascending_;
  const Limits limits_;
  std::vector<Slot> slots_;
  std::string notes_;  // of the rows held, up to the notes' room
  VariantRow read_;    // the last row read from the stream
};

}  // namespace kelvor::model
