// The row fields of a variant record (number, graded flag and note) read
// from bytes in memory, as ReadVariantRow reads them from the stream.
#pragma once

#include <string_view>

#include "model/variant.h"

namespace kelvor::model {

// What a look at the bytes found.
enum class RowDecode {
  Done,        // the row is read and the stream would read it the same
  OutOfBytes,  // the record goes on beyond the bytes given
  Doubt,       // a record the stream reader must judge: another type, bad counts
};

// Reads the row of the variant record whose first byte (of its type id)
// begins `record`: the type id must be that of a variant, the example
// counts those a variant loads, and every byte read, the examples' strings
// passed over included, must lie in `record`. Sets `row` when Done, its
// note pointing into `record`.
RowDecode DecodeRow(std::string_view record, RowView* row);

}  // namespace kelvor::model
