// What must happen around an update of a library's file, so that the file
// can always be brought back to a readable state (see rollback_journal.h).
#pragma once

#include <cstdint>
#include <limits>
#include <span>

namespace kelvor::storage {

// Bytes of a file: `Length` bytes from `Offset`, or with ToFileEnd all of
// them from `Offset` on. A range that reaches past the end of the file
// stands for the part of it that the file holds.
struct ByteRange {
  static constexpr std::int64_t ToFileEnd = std::numeric_limits<std::int64_t>::max();
  std::int64_t Offset = 0;
  std::int64_t Length = 0;
};

class UpdateGuard {
 public:
  virtual ~UpdateGuard() = default;
  // Before the first byte of an update is written; the update writes only
  // within `ranges` of the file (and beyond its end). Gives 0, or the
  // system's error code: then nothing may be written.
  virtual int BeforeUpdate(std::span<const ByteRange> ranges) = 0;
  // Every byte of the update has been handed to the system. Gives 0, or
  // the system's error code when the update could not be made durable.
  virtual int AfterUpdate() = 0;
};

}  // namespace kelvor::storage
