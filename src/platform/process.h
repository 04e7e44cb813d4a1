// How the process ends: exit hooks, the fatal stop line, signals.
#pragma once

#include <array>
#include <csignal>
#include <functional>
#include <string_view>
#include <thread>

namespace kelvor::platform {

using ExitHook = void (*)();

// Registers a hook that runs once at every end of the process (normal end,
// error exit, break, fatal stop, signal), newest first. A hook that is
// running when the process is ended again is not run twice.
void AddExitHook(ExitHook hook);

// Runs the exit hooks and ends the process with `code`, or with 255 when a
// signal was noted.
[[noreturn]] void EndProcess(int code);

// The fatal stop: runs the exit hooks, writes
// "Runtime error NNN at XXXX:XXXX." and its line end (CR LF unless told
// otherwise) to the standard output and ends the process with `code`.
// `place` identifies where it happened.
[[noreturn]] void RunError(int code, const void* place = nullptr);
// The line end of the fatal stop's line from now on: "\r\n" or "\n".
void SetRunErrorLineEnd(std::string_view line_end);

// Ends the process with the fatal stop 203 when memory runs out on the
// thread that installs it, the one that runs the program. On a helper
// thread the allocation throws std::bad_alloc instead, for the helper to
// tell the program thread, which alone may end the process.
void InstallOutOfMemoryStop();

// Puts /dev/null on any of the standard handles 0, 1 and 2 that the process
// was started without, so that no file opened later takes their place (and
// console output or keys end up in it).
void ReserveStandardHandles();

// The signals that end the program. Their handlers only note the arrival;
// the program acts on a noted signal at its next key read or file request.
inline constexpr std::array<int, 3> kEndingSignals{SIGINT, SIGTERM, SIGHUP};

// Installs the handlers of kEndingSignals; SIGPIPE is ignored, and so is
// SIGXFSZ, so that a write beyond the file-size limit fails (EFBIG) like
// any other refused write.
void InstallSignalHandlers();
// The signal noted, or 0; once noted, a signal stays noted.
int PendingSignal();
// Ends the process with exit code 255 if a signal is noted, unless the
// process is already ending. The file services call it at the start of
// every request and when a waiting call is interrupted before it did
// anything.
void CheckInterrupt();

// Starts a helper thread that takes no signal: every signal goes to the
// thread that runs the program, so that it always interrupts that
// thread's waiting calls (a key, a lock) and a noted one ends the program
// at that thread's next request. Throws std::system_error as std::thread
// does when the system starts no thread.
std::thread StartHelperThread(std::function<void()> work);

// While one is alive, a noted signal waits: the requests made meanwhile
// belong together (a file made and noted as the run's own, a pair of
// renames), and the process ends at the first request after the last one
// goes, or when it goes.
class HeldInterrupts {
 public:
  HeldInterrupts();
  ~HeldInterrupts();
  HeldInterrupts(const HeldInterrupts&) = delete;
  HeldInterrupts& operator=(const HeldInterrupts&) = delete;
};

}  // namespace kelvor::platform
