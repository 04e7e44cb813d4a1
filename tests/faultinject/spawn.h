// Starts a program as a separate process with no controlling terminal and
// waits for it: standard input from a file, standard output and standard
// error into a file, extra environment entries on top of the current ones,
// in the C locale (the DOS face's bytes) unless the entries name a locale.
#pragma once

#include <string>
#include <vector>

namespace kelvor::faultinject {

struct ProcessResult {
  int exit_code = -1;  // the exit code, or -1 when a signal ended it
  int signal = 0;      // the signal that ended it, or 0
};

struct ProcessOptions {
  std::string directory;                 // working directory; empty: the current one
  std::string input_file;                // standard input; empty: /dev/null
  std::string output_file;               // standard output and error; empty: /dev/null
  std::vector<std::string> environment;  // NAME=value entries, replacing inherited ones
};

ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& arguments,
                         const ProcessOptions& options = {});

// A text for failure messages: "exit 1", "signal 9".
std::string Describe(const ProcessResult& result);

}  // namespace kelvor::faultinject
