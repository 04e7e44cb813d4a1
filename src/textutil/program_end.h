// The normal end of the program.
#pragma once

namespace kelvor::textutil {

// Discards the pending error, writes out what ConsoleOut still holds and
// ends the process with `code` (the exit hooks run, the terminal's modes
// are restored).
[[noreturn]] void EndProgram(int code);

}  // namespace kelvor::textutil
