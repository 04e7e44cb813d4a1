// The normal end of the program.
#pragma once

namespace kelvor::textutil {

// Discards the pending error, writes out what ConsoleOut still holds and
// ends the process with `code` (the exit hooks run, the terminal's modes
// are restored). A code of 0 becomes 1, with a line on the standard error,
// when a write to the standard output failed for any reason but a pipe
// whose reader has gone.
[[noreturn]] void EndProgram(int code);

}  // namespace kelvor::textutil
