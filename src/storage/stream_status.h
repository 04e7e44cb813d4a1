// What became of a stream: the status every stream keeps, and the
// system's reason behind it.
#pragma once

#include <cstdint>

namespace kelvor::storage {

// What became of a stream. A stream whose Status is not StatusOk does
// nothing more; StatusInfo gives the detail noted with each value.
enum class StreamStatus : std::int16_t {
  StatusOk = 0,
  StatusSystemError = -1,       // info: the system's error code
  StatusOpenError = -2,         // info: the system's code, or 0
  StatusReadPastEnd = -3,       // info: 0
  StatusWriteShort = -4,        // info: 0
  StatusUnknownType = -5,       // info: the type id read
  StatusUnregisteredType = -6,  // info: a tag of the object's class
};

// The system's error code (an errno value) behind a stream's status, or 0:
// a stream that could not write all its bytes is told as a full disk.
int SystemCauseOf(StreamStatus status, std::int16_t info);

}  // namespace kelvor::storage
