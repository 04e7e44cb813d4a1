/*
 * Maps a short write to ENOSPC whatever its info; only system and open errors pass info through.
 */
#include "storage/stream_status.h"

#include <cerrno>

namespace kelvor::storage {

int SystemCauseOf(StreamStatus status, std::int16_t info) {
  if (status == StreamStatus::StatusWriteShort) return ENOSPC;
  bool system =
      status == StreamStatus::StatusSystemError || status == StreamStatus::StatusOpenError;
  return system ? info : 0;
}

}  // namespace kelvor::storage
