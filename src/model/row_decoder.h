// The row fields of a variant record (number, graded flag and note) read
// from bytes in memory, as ReadVariantRow reads them from the stream.
#pragma once

#include <cstdint>
#include <string_view>

namespace kelvor::model {

// What a look at the bytes found.
enum class RowDecode {
  Done,        // the row is read and the stream would read it the same
  OutOfBytes,  // the record goes on beyond the bytes given
  Doubt,       // a record the stream reader must judge: another type, bad counts
};

// The fields of a row; the note points into the bytes given.
struct RowFields {
  RowDecode Result = RowDecode::Doubt;
  std::uint16_t Number = 0;
  std::uint8_t Graded = 0;
  std::string_view Note;
};

// Reads the row of the variant record whose first byte (of its type id)
// begins `record`: the type id must be that of a variant, the example
// counts those a variant loads, and every byte read, the examples' strings
// passed over included, must lie in `record`.
RowFields DecodeRow(std::string_view record);

}  // namespace kelvor::model
