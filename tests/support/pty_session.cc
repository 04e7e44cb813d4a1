/*
 * Runs a child on a new pseudo-terminal and plays the user from the master end. Type writes keys
 * there, and ReadScreen, the one place that reads, appends to screen_. The waiting methods call it
 * in a loop until their condition holds or a deadline passes, which also keeps the terminal
 * emptied so that the child can go on writing. Reap alone collects the exit status and sets
 * ended_; after that the process id is no longer waited for.
 */
#include "support/pty_session.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <stdexcept>

#include "support/run_program.h"

namespace kelvor::testsupport {
namespace {

using Clock = std::chrono::steady_clock;

// The modes a new terminal starts with, output processing off.
termios FreshModes() {
  // A throwaway terminal, opened only to read the system's default modes.
  int master = -1, slave = -1;
  if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
    throw std::runtime_error("openpty");
  termios modes{};
  ::tcgetattr(slave, &modes);
  ::close(slave);
  ::close(master);
  // Without this the terminal would turn each newline the program writes into a carriage return
  // and a newline.
  modes.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  return modes;
}

void Redirect(const std::string& path, int flags, int target) {
  if (path.empty()) return;
  int fd = ::open(path.c_str(), flags, 0644);
  // Runs in the child, where an exit code is the only report: 125 for a file that cannot be
  // opened, 126 for the directory, 127 for a program that cannot be started.
  if (fd < 0) ::_exit(125);
  ::dup2(fd, target);
  ::close(fd);
}

void SetEnvironment(const std::vector<std::string>& entries) {
  for (const char* name : {"LANG", "LC_ALL", "LC_CTYPE"}) ::unsetenv(name);
  // putenv keeps the pointer and makes no copy; the strings live in the child's memory until execv
  // replaces it.
  for (const auto& entry : entries) ::putenv(const_cast<char*>(entry.c_str()));
}

[[noreturn]] void StartChild(const std::vector<std::string>& arguments, const PtyOptions& options) {
  SetEnvironment(options.environment);
  if (!options.directory.empty() && ::chdir(options.directory.c_str()) != 0) ::_exit(126);
  // After the chdir, so relative file names are taken from options.directory.
  Redirect(options.output_file, O_WRONLY | O_CREAT | O_TRUNC, 1);
  Redirect(options.input_file, O_RDONLY, 0);
  std::string program = options.program.empty() ? KelvorPath() : options.program;
  std::vector<char*> argv;
  argv.push_back(program.data());
  for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  ::execv(program.c_str(), argv.data());
  ::_exit(127);
}

int MsLeft(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

}  // namespace

PtySession::PtySession(const std::vector<std::string>& arguments, const PtyOptions& options) {
  std::signal(SIGPIPE, SIG_IGN);
  start_modes_ = FreshModes();
  // 24 rows and 80 columns; the sizes in pixels stay 0.
  winsize size{24, 80, 0, 0};
  // In the child the new terminal is the controlling one and stands on 0, 1 and 2, so Redirect can
  // replace 0 or 1 afterwards.
  pid_ = ::forkpty(&master_, nullptr, &start_modes_, &size);
  if (pid_ < 0) throw std::runtime_error("forkpty failed");
  if (pid_ == 0) StartChild(arguments, options);
}

PtySession::~PtySession() {
  if (!ended_) {
    ::kill(pid_, SIGKILL);
    Reap(true);
  }
  ::close(master_);
}

void PtySession::Type(std::string_view keys) {
  while (!keys.empty()) {
    ssize_t n = ::write(master_, keys.data(), keys.size());
    if (n < 0 && errno == EINTR) continue;
    // Gives up quietly; keys that the terminal no longer takes are dropped.
    if (n <= 0) return;
    keys.remove_prefix(static_cast<std::size_t>(n));
  }
}

void PtySession::ReadScreen(int timeout_ms) {
  pollfd watch{master_, POLLIN, 0};
  if (::poll(&watch, 1, timeout_ms) <= 0) return;
  char buffer[4096];
  ssize_t n = ::read(master_, buffer, sizeof buffer);
  if (n > 0) screen_.append(buffer, static_cast<std::size_t>(n));
  // poll returns at once on a closed terminal, so without this pause the waiting loops would spin
  // until their deadline.
  if (n <= 0) ::usleep(10000);  // the terminal is closed: nothing more will come
}

bool PtySession::WaitFor(std::string_view text, int timeout_ms) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    // Searching from mark_ keeps one text from matching twice: on "Name? Name? " the first wait
    // for "Name?" sets mark_ to 5, and the second finds the text at 6 and sets it to 11.
    std::size_t at = screen_.find(text, mark_);
    if (at != std::string::npos) {
      mark_ = at + text.size();
      return true;
    }
    // Tested after the search, so text brought by the last read still counts.
    if (MsLeft(deadline) == 0) return false;
    ReadScreen(MsLeft(deadline));
  }
}

bool PtySession::WaitForKeyMode(int timeout_ms) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while ((Modes().c_lflag & ICANON) != 0) {
    if (MsLeft(deadline) == 0) return false;
    // A short read, so that the modes are looked at again about every 5 ms.
    ReadScreen(5);
  }
  return true;
}

void PtySession::Signal(int signal_number) {
  ::kill(pid_, signal_number);
}

bool PtySession::Reap(bool wait) {
  if (ended_) return true;
  int status = 0;
  pid_t done;
  while ((done = ::waitpid(pid_, &status, wait ? 0 : WNOHANG)) < 0 && errno == EINTR) {
  }
  // With WNOHANG, waitpid gives 0 while the program still runs.
  if (done != pid_) return false;
  ended_ = true;
  if (WIFEXITED(status)) exit_code_ = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) term_signal_ = WTERMSIG(status);
  return true;
}

int PtySession::Wait(int timeout_ms) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!Reap(false) && MsLeft(deadline) > 0) ReadScreen(std::min(MsLeft(deadline), 50));
  if (!ended_) {
    ::kill(pid_, SIGKILL);
    Reap(true);
    return -1;
  }
  // The program has ended, but the terminal may still hold output, so this reads until a pass adds
  // nothing. With 100 bytes held and 30 to come, the first pass makes 130 and the second, adding
  // none, ends the loop. Starting from npos makes sure of one pass.
  for (std::size_t before = std::string::npos; before != screen_.size();) {
    before = screen_.size();
    ReadScreen(20);
  }
  return exit_code_;
}

termios PtySession::Modes() const {
  termios modes{};
  ::tcgetattr(master_, &modes);
  return modes;
}

}  // namespace kelvor::testsupport
