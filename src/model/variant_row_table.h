// The rows a list shows, read for the whole library before the first is
// shown: the records are visited in the order they lie in the file and
// read through a window of large blocks (storage/record_window.h), their
// rows kept in a compact table and given out in key order. A row the
// table does not hold (a record beyond a block, anything doubtful, a note
// beyond the notes' room) is read by ReadVariantRow when it is asked for,
// so every row, and the first that cannot be read, is what it gives.
#pragma once

#include <array>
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

// A row; the note points into the table.
struct RowView {
  std::uint16_t Number = 0;
  std::uint8_t Graded = 0;
  std::string_view Note;
};

class VariantRowTable {
 public:
  static constexpr std::size_t kMaxParts = 4;
  struct Limits {
    // The size of the blocks the records are read in.
    std::size_t BlockSize = storage::RecordWindow::kBlockSize;
    // The room the table keeps notes in; a row whose note finds none left
    // is read from the stream when asked for.
    std::size_t NoteRoom = std::size_t{2} << 20;
    // From this many keys on, the records are read in parts, one for each
    // stretch of the file, each part with its own window and its share of
    // the notes' room; helper threads read all parts but the first while
    // it is read.
    std::size_t ShareFrom = 4096;
    // How many parts: 0 for one a processor the process may use, at most
    // kMaxParts.
    std::size_t Parts = 0;
  };

  // Reads the rows of the entries that the keys lead to (EntryOfKeyAt with
  // `keys_ascending`, as ReadVariantRow takes it).
  VariantRowTable(storage::VariantLibrary& library, bool keys_ascending);
  VariantRowTable(storage::VariantLibrary& library, bool keys_ascending, Limits limits);

  // The row of the key at `position`, or none where ReadVariantRow gives
  // none; valid until the next call.
  std::optional<RowView> Row(std::int16_t position);
  // How many entries' rows the table holds.
  std::size_t RowsHeld() const;

 private:
  struct Slot {
    std::uint32_t NoteAt = 0;
    std::uint16_t Number = 0;
    std::uint8_t Graded = 0;
    std::uint8_t NoteLength = 0;
    std::uint8_t Part = 0;  // whose notes hold the note
    bool Held = false;
  };
  // The notes of the rows one part of the records gave.
  struct Notes {
    std::string Bytes;
    std::size_t Room = 0;
  };
  // The records that lie from `From` up to `To` (file positions).
  struct Span {
    std::int64_t From = 0;
    std::int64_t To = 0;
  };
  void ReadRows();
  std::size_t PartsToUse() const;
  // Reads the rows of the records in the span, in file order, into the
  // slots of their entries and the notes into notes_[part]. Parts run
  // at once on spans apart, so they touch different slots.
  void ReadPart(Span span, std::uint8_t part);
  void Keep(std::int16_t entry, const RowFields& row, std::uint8_t part);
  std::vector<std::uint64_t> RecordsInFileOrder(Span span) const;

  storage::VariantLibrary& library_;
  const bool keys_ascending_;
  const Limits limits_;
  std::vector<Slot> slots_;
  std::array<Notes, kMaxParts> notes_;
  VariantRow read_;  // the last row read from the stream
};

}  // namespace kelvor::model
