// How the process ends: exit hooks, the fatal stop line, signals.
#pragma once

namespace kelvor::platform {

using ExitHook = void (*)();

// Registers a hook that runs once at every end of the process (normal end,
// error exit, break, fatal stop, signal), newest first. A hook that is
// running when the process is ended again is not run twice.
void AddExitHook(ExitHook hook);
void RemoveExitHook(ExitHook hook);

// Runs the exit hooks and ends the process with `code`.
[[noreturn]] void EndProcess(int code);

// The fatal stop: runs the exit hooks, writes
// "Runtime error NNN at XXXX:XXXX." and CR LF to the standard output and
// ends the process with `code`. `place` identifies where it happened.
[[noreturn]] void RunError(int code, const void* place = nullptr);

// Ends the process with the fatal stop 203 when memory runs out.
void InstallOutOfMemoryStop();

// Puts /dev/null on any of the standard handles 0, 1 and 2 that the process
// was started without, so that no file opened later takes their place (and
// console output or keys end up in it).
void ReserveStandardHandles();

// SIGINT, SIGTERM and SIGHUP only note their arrival; SIGPIPE is ignored.
void InstallSignalHandlers();
// The signal noted and not yet acted on, or 0.
int PendingSignal();
// Forgets a noted signal (the keyboard does, once it has acted on it).
void ClearPendingSignal();
// Ends the process with exit code 255 if a signal is noted, unless the
// process is already ending. The file services call it after every request.
void CheckInterrupt();
// True while the exit hooks run.
bool Ending();

}  // namespace kelvor::platform
