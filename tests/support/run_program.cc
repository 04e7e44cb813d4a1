/*
 * Runs a program to its end and returns its outputs and how it ended. RunKelvor makes three pipes,
 * forks, feeds the input, reads both outputs until they end and only then collects the exit
 * status. StartChild is the child's half: it puts the pipes on 0, 1 and 2, sets directory and
 * environment, and becomes the program. SetChildEnvironment changes the environment of the process
 * that calls it, so it belongs after a fork.
 */
#include "support/run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <stdexcept>

extern char** environ;

namespace kelvor::testsupport {

std::string KelvorPath() {
  return KELVOR_BINARY_PATH;
}
std::string SourcePath(const std::string& relative) {
  // "tests/a.txt" becomes the source directory followed by "/tests/a.txt"; the directory is fixed
  // when the tests are built.
  return std::string(KELVOR_SOURCE_DIR) + "/" + relative;
}

namespace {

// Less than any pipe holds.
constexpr std::size_t kInputWrittenFirst = 4096;

void WriteAllTo(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // With SIGPIPE ignored, a reader that has gone shows up here as a failed write, and the rest
    // of the bytes are dropped.
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

[[noreturn]] void StartChild(const std::vector<std::string>& arguments, const RunOptions& options,
                             int input_fd, int output_fd, int error_fd) {
  ::setsid();  // no controlling terminal
  ::dup2(input_fd, 0);
  ::dup2(output_fd, 1);
  ::dup2(error_fd, 2);
  // _exit leaves without running the exit handlers or flushing the stdio buffers copied from the
  // test. 126 stands for the directory, 127 below for a failed execve.
  if (!options.directory.empty() && ::chdir(options.directory.c_str()) != 0) ::_exit(126);
  SetChildEnvironment(options.environment);
  std::vector<char*> argv;
  std::string program = options.program.empty() ? KelvorPath() : options.program;
  argv.push_back(program.data());
  for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  ::execve(program.c_str(), argv.data(), environ);
  ::_exit(127);
}

// Reads both outputs of the run until both have ended.
void ReadOutputs(int output_fd, int error_fd, RunResult* result) {
  // Both are watched together: reading one to its end first could leave the program stuck writing
  // to the other once that pipe was full.
  pollfd fds[] = {{output_fd, POLLIN, 0}, {error_fd, POLLIN, 0}};
  std::string* into[] = {&result->output, &result->errors};
  char buffer[4096];
  for (int open = 2; open > 0;) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n > 0) {
        into[i]->append(buffer, static_cast<std::size_t>(n));
        continue;
      }
      // A negative descriptor makes poll skip the entry from now on; the caller still owns the
      // real one and closes it.
      fds[i].fd = -1;
      --open;
    }
  }
}

}  // namespace

void SetChildEnvironment(const std::vector<std::string>& entries) {
  bool locale_named = false;
  for (const char* name : {"LANG", "LC_ALL", "LC_CTYPE"}) {
    ::unsetenv(name);
    // The "=" makes the whole name match, so an entry such as "LANGUAGE=de" does not count as
    // LANG.
    for (const auto& entry : entries) locale_named |= entry.starts_with(std::string(name) + "=");
  }
  // LC_ALL overrides the other two, so it is set only when no entry names a locale:
  // "LANG=de_DE.UTF-8" alone leaves it unset, while "TZ=UTC" alone gives LC_ALL=C.
  if (!locale_named) ::setenv("LC_ALL", "C", 1);
  // After the loop above, which would otherwise clear the locale entries just given. putenv keeps
  // the pointer, so `entries` must live until the exec.
  for (const auto& entry : entries) ::putenv(const_cast<char*>(entry.c_str()));
}

RunResult RunKelvor(const std::vector<std::string>& arguments, const RunOptions& options) {
  std::signal(SIGPIPE, SIG_IGN);  // the program may end before it reads its input
  int in_pipe[2], out_pipe[2], error_pipe[2];
  // Close-on-exec also drops the child's copy of its own input's write end; if that stayed open,
  // the program would never see the end of its input.
  if (::pipe2(in_pipe, O_CLOEXEC) != 0 || ::pipe2(out_pipe, O_CLOEXEC) != 0 ||
      ::pipe2(error_pipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  int output_fd = out_pipe[1];
  if (!options.output_file.empty()) {
    // Opened by the parent, so a relative name is taken from the test's directory and not from
    // options.directory.
    output_fd = ::open(options.output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  }
  // Input that fits in the pipe is all there, and its end too, before the
  // program starts: one that looks for waiting keys at once finds them
  // however the two processes are scheduled.
  const bool before_start = options.input.size() <= kInputWrittenFirst;
  if (before_start) {
    WriteAllTo(in_pipe[1], options.input);
    ::close(in_pipe[1]);
  }
  pid_t pid = ::fork();
  if (pid == 0) StartChild(arguments, options, in_pipe[0], output_fd, error_pipe[1]);
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  ::close(error_pipe[1]);
  // When there is no output file this is the descriptor closed above, and it must not be closed a
  // second time.
  if (output_fd != out_pipe[1]) ::close(output_fd);
  // Input of 4097 bytes or more waits until here, because a write that fills the pipe blocks until
  // the child reads.
  if (!before_start) {
    WriteAllTo(in_pipe[1], options.input);
    ::close(in_pipe[1]);
  }
  RunResult result;
  ReadOutputs(out_pipe[0], error_pipe[0], &result);
  ::close(out_pipe[0]);
  ::close(error_pipe[0]);
  WriteAllTo(2, result.errors);  // as if the run had written there itself
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  if (!options.output_file.empty()) result.output.clear();
  return result;
}

}  // namespace kelvor::testsupport
