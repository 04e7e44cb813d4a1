// Whether a record ends where its index entry says, decided from the
// record's own bytes in memory, as reading it as an object from the file
// decides it: without building the object.
#pragma once

#include <cstdint>
#include <span>

#include "storage/object_stream.h"

namespace kelvor::storage {

struct RecordCheck {
  enum class Verdict : std::uint8_t {
    Ends,       // read as an object, the record ends at its last byte
    Fails,      // the read fails, or ends short: with the status it leaves
    Undecided,  // the read goes beyond the record: only the file can tell
  };
  Verdict Outcome = Verdict::Undecided;
  StreamStatus Status = StreamStatus::StatusOk;  // Fails: what the read leaves on the stream
  std::int16_t Info = 0;
};

// `record`: the entry's bytes, type id and body. No object (type id 0), an
// unknown type id, a body that the type's measure finds failing or ending
// short, are decided here; so is a body that fits, of a type that can be
// measured. The rest is Undecided.
RecordCheck CheckRecord(std::span<const unsigned char> record);

}  // namespace kelvor::storage
