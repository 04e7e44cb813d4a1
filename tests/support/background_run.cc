/*
 * Starts a child process on three pipes and gathers its two outputs piece by piece while the
 * caller goes on. The constructor forks and keeps the read ends; ReadSome moves what arrives into
 * result_.output and errors_, and WaitForError and Wait both call it until a deadline. Standard
 * output read while waiting for an error text is thus kept for a later Wait. A descriptor of -1
 * marks an output that has ended, and reaped_ a child whose status has been collected.
 */
#include "support/background_run.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <stdexcept>

extern char** environ;

namespace kelvor::testsupport {
namespace {

using Clock = std::chrono::steady_clock;

int MsLeft(Clock::time_point deadline) {
  // The cast drops fractions: with 0.4 ms left this gives 0, and the deadline counts as passed.
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

struct Pipe {
  int read = -1;
  int write = -1;
};

Pipe MakePipe() {
  int fds[2];
  // Close-on-exec keeps a run started later from holding these pipes open. The copies dup2 puts on
  // 0, 1 and 2 do not carry the flag, so they outlive execve.
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  return {fds[0], fds[1]};
}

[[noreturn]] void StartChild(const std::vector<std::string>& arguments, const RunOptions& options,
                             const Pipe& in, const Pipe& out, const Pipe& err) {
  ::setsid();  // no controlling terminal
  ::dup2(in.read, 0);
  ::dup2(out.write, 1);
  ::dup2(err.write, 2);
  if (!options.directory.empty() && ::chdir(options.directory.c_str()) != 0) ::_exit(126);
  SetChildEnvironment(options.environment);
  std::string program = KelvorPath();
  std::vector<char*> argv{program.data()};
  for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  ::execve(program.c_str(), argv.data(), environ);
  ::_exit(127);
}

// Appends what one read gives; false at the end of the output.
bool Drain(int fd, std::string* into) {
  char buffer[4096];
  ssize_t n = ::read(fd, buffer, sizeof buffer);
  if (n < 0 && errno == EINTR) return true;
  if (n <= 0) return false;
  into->append(buffer, static_cast<std::size_t>(n));
  return true;
}

void CloseFd(int* fd) {
  if (*fd >= 0) ::close(*fd);
  *fd = -1;
}

}  // namespace

BackgroundRun::BackgroundRun(const std::vector<std::string>& arguments, const RunOptions& options) {
  std::signal(SIGPIPE, SIG_IGN);
  Pipe in = MakePipe(), out = MakePipe(), err = MakePipe();
  // Answers are few: all of them, and their end, are there before the start.
  ::write(in.write, options.input.data(), options.input.size());
  ::close(in.write);
  pid_ = ::fork();
  if (pid_ == 0) StartChild(arguments, options, in, out, err);
  ::close(in.read);
  ::close(out.write);
  ::close(err.write);
  // The parent's write ends are closed by now; with one left open, reading would never come to the
  // end of that output.
  output_fd_ = out.read;
  error_fd_ = err.read;
}

BackgroundRun::~BackgroundRun() {
  if (!reaped_ && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  CloseFd(&output_fd_);
  CloseFd(&error_fd_);
}

bool BackgroundRun::ReadSome(int timeout_ms) {
  pollfd fds[2] = {{output_fd_, POLLIN, 0}, {error_fd_, POLLIN, 0}};
  if (output_fd_ < 0 && error_fd_ < 0) return false;
  if (::poll(fds, 2, timeout_ms) <= 0) return true;
  // Any event leads to a read, since a closed pipe may report only a hang-up. poll skips an entry
  // whose descriptor is -1 and leaves its revents at 0.
  if (fds[0].revents != 0 && !Drain(output_fd_, &result_.output)) CloseFd(&output_fd_);
  if (fds[1].revents != 0 && !Drain(error_fd_, &errors_)) CloseFd(&error_fd_);
  return true;
}

bool BackgroundRun::WaitForError(std::string_view text, int timeout_ms) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (errors_.find(text) == std::string::npos) {
    // ReadSome still returns true on the call that sees both outputs end, so the last bytes are
    // searched before a false ends the wait.
    if (MsLeft(deadline) == 0 || !ReadSome(MsLeft(deadline))) return false;
  }
  return true;
}

RunResult BackgroundRun::Wait(int timeout_ms) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (MsLeft(deadline) > 0 && ReadSome(MsLeft(deadline))) {
  }
  if (reaped_) return result_;
  // An output still open here means that the deadline came first.
  if (output_fd_ >= 0 || error_fd_ >= 0) ::kill(pid_, SIGKILL);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  reaped_ = true;
  if (WIFEXITED(status)) result_.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result_.signal = WTERMSIG(status);
  return result_;
}

}  // namespace kelvor::testsupport
