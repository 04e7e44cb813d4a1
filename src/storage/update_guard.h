// What must happen around an update of a library's file, so that the file
// can always be brought back to a readable state (see rollback_journal.h).
#pragma once

#include <cstdint>

namespace kelvor::storage {

class UpdateGuard {
 public:
  virtual ~UpdateGuard() = default;
  // Before the first byte of an update is written at `base` (the library's
  // start) with the index still at `index_offset`. Gives 0, or the
  // system's error code: then nothing may be written.
  virtual int BeforeUpdate(std::int32_t base, std::int32_t index_offset) = 0;
  // Every byte of the update has been handed to the system. Gives 0, or
  // the system's error code when the update could not be made durable.
  virtual int AfterUpdate() = 0;
};

}  // namespace kelvor::storage
