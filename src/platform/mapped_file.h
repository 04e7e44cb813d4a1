// A regular file looked through where it lies: mapped into memory and shown
// a piece at a time, rather than copied into a buffer by reads. For a
// look at a long file that needs its bytes once, in order, and nothing
// else (the source text's charset).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

#include "platform/file.h"

namespace kelvor::platform {

// Shows the bytes of the regular file `handle` from its byte `from` to its
// end, in pieces of `piece` bytes (the last may be shorter), to `look`,
// until `look` gives false or the file ends. 0 when the look went as far
// as it wanted; otherwise an error code: the file could not be mapped, or
// its pages went away under the look (the file was cut short meanwhile, or
// the disk failed), and then what the look saw means nothing. `look` only
// looks at the bytes: it may be left at any of them without notice, so it
// owns nothing that must be given back. The system's own calls, never the
// file system put in force.
int LookThroughMapped(Handle handle, std::int64_t from, std::size_t piece,
                      const std::function<bool(std::string_view)>& look);

}  // namespace kelvor::platform
