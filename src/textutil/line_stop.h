// Where a line read stops: the first CR, LF or Ctrl-Z of a run of text,
// found eight bytes at a time.
#pragma once

namespace kelvor::textutil {

// The first CR (13), LF (10) or Ctrl-Z (26) in [from, last), or `last`.
const char* FindLineStop(const char* from, const char* last);

}  // namespace kelvor::textutil
