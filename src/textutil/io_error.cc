/*
 * Holds the process's one pending error code and translates codes to the system's.
 */
#include "textutil/io_error.h"

#include <cerrno>

namespace kelvor::textutil {
namespace {

std::uint16_t pending_io_error = 0;

}  // namespace

int SystemCodeOf(std::uint16_t code) {
  if (code == kErrorDiskFull) return ENOSPC;
  if (code >= kErrorNotOpen && code <= kErrorBadNumber) return 0;
  // Any other code is taken as an errno value already, so 13 gives 13.
  return code;
}

std::uint16_t TakeIoError() {
  std::uint16_t code = pending_io_error;
  pending_io_error = 0;
  return code;
}

void SetIoError(std::uint16_t code) {
  pending_io_error = code;
}

void ReportSystemError(int error) {
  if (error != 0) SetIoError(static_cast<std::uint16_t>(error));
}

bool IoErrorPending() {
  return pending_io_error != 0;
}

}  // namespace kelvor::textutil
