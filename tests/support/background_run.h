// Runs the built kelvor as a separate process in the background, with no
// controlling terminal, so that several runs can go at once: standard
// input from the given bytes, standard output and standard error each
// captured. A test can wait until a run says something on its standard
// error (that it waits for another run, say) before it goes on.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "support/run_program.h"

namespace kelvor::testsupport {

// A safety net only: every wait of a test ends on an event long before.
inline constexpr int kBackgroundTimeoutMs = 60000;

class BackgroundRun {
 public:
  // Starts kelvor with `arguments` in `options.directory`, with
  // `options.input` on the standard input (`output_file` and `program` are
  // not used).
  BackgroundRun(const std::vector<std::string>& arguments, const RunOptions& options);
  ~BackgroundRun();  // kills a run that is still going
  BackgroundRun(const BackgroundRun&) = delete;
  BackgroundRun& operator=(const BackgroundRun&) = delete;

  // Reads what the run writes until its standard error holds `text`; true
  // when it did before the time limit.
  bool WaitForError(std::string_view text, int timeout_ms = kBackgroundTimeoutMs);
  // Waits for the end of the run: its exit code (or signal) and its
  // standard output. On timeout the run is killed.
  RunResult Wait(int timeout_ms = kBackgroundTimeoutMs);
  // What the run wrote on its standard error so far.
  const std::string& Errors() const { return errors_; }

 private:
  // Reads from both outputs for at most `timeout_ms`; false once both
  // have ended.
  bool ReadSome(int timeout_ms);

  pid_t pid_ = -1;
  int output_fd_ = -1;
  int error_fd_ = -1;
  bool reaped_ = false;
  RunResult result_;
  std::string errors_;
};

}  // namespace kelvor::testsupport
