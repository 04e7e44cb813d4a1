// Runs the built kelvor as a separate process with no controlling terminal,
// the way a batch job runs it: standard input from the given bytes,
// standard output captured (or sent to a file). The run is in the C locale
// unless the test names another, so that it gives the DOS face's bytes
// whatever the test's own locale is.
#pragma once

#include <string>
#include <vector>

namespace kelvor::testsupport {

struct RunResult {
  int exit_code = -1;  // the process's exit code, or -1
  int signal = 0;      // the signal that ended it, or 0
  std::string output;  // what it wrote to the standard output
  std::string errors;  // what it wrote to the standard error (also passed on to the test's own)
};

struct RunOptions {
  std::string directory;    // working directory; empty: the current one
  std::string input;        // bytes on the standard input
  std::string output_file;  // non-empty: standard output goes to this file
  // Extra NAME=value entries. The locale's variables (LANG, LC_ALL,
  // LC_CTYPE) are cleared first, and LC_ALL=C is set, the DOS face's
  // bytes, unless an entry here names one of them.
  std::vector<std::string> environment;
  std::string program;  // non-empty: run this program instead of kelvor
};

// In a child about to run the program: the locale as RunOptions tells,
// then `entries`.
void SetChildEnvironment(const std::vector<std::string>& entries);

// Runs `arguments` (without the program name) with the built kelvor.
RunResult RunKelvor(const std::vector<std::string>& arguments, const RunOptions& options = {});

// The path of the built kelvor.
std::string KelvorPath();
// A path inside the source tree.
std::string SourcePath(const std::string& relative);

}  // namespace kelvor::testsupport
