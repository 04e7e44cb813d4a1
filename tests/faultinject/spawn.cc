/*
 * Builds the environment, argument list and descriptor setup for a child process, starts it with
 * posix_spawn and blocks until it ends. RunProcess ties the steps together: the strings come
 * first, then the pointer arrays into them, then the spawn attributes and file actions, and last
 * the wait. Setup and spawn errors are thrown as std::runtime_error, while a non-zero exit or a
 * fatal signal is returned as an ordinary result.
 */
#include "faultinject/spawn.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace kelvor::faultinject {
namespace {

// An entry without '=' is its own name, since find gives npos and substr then takes the whole
// text.
std::string NameOf(const std::string& entry) {
  return entry.substr(0, entry.find('='));
}

bool Replaced(const std::string& entry, const std::vector<std::string>& extra) {
  // Fault settings of an outer run must never leak into the program.
  if (entry.rfind("KELVOR_FAULT_", 0) == 0 || entry.rfind("LD_PRELOAD=", 0) == 0) return true;
  for (const auto& e : extra) {
    if (NameOf(e) == NameOf(entry)) return true;
  }
  return false;
}

bool NamesLocale(const std::string& entry) {
  const std::string name = NameOf(entry);
  return name == "LANG" || name == "LC_ALL" || name == "LC_CTYPE";
}

// The program runs in the C locale, the DOS face's bytes, unless `extra`
// names a locale of its own.
std::vector<std::string> Environment(const std::vector<std::string>& extra) {
  std::vector<std::string> all;
  for (char** e = environ; *e != nullptr; ++e) {
    if (!Replaced(*e, extra) && !NamesLocale(*e)) all.emplace_back(*e);
  }
  // LC_ALL overrides LANG and each LC_ variable, so inherited ones not filtered above, such as
  // LC_TIME, have no effect either.
  if (std::none_of(extra.begin(), extra.end(), NamesLocale)) all.emplace_back("LC_ALL=C");
  all.insert(all.end(), extra.begin(), extra.end());
  return all;
}

// The pointers borrow from `texts`, which must stay alive and unchanged until the spawn; the
// closing null ends the array for exec.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (auto& t : texts) pointers.push_back(t.data());
  pointers.push_back(nullptr);
  return pointers;
}

std::string OrNull(const std::string& path) {
  return path.empty() ? "/dev/null" : path;
}

// Takes the error number itself, because the posix_spawn family returns it instead of setting
// errno.
void Check(int error, const char* what) {
  if (error != 0) throw std::runtime_error(std::string(what) + ": " + std::strerror(error));
}

class SpawnSetup {
 public:
  explicit SpawnSetup(const ProcessOptions& options) {
    posix_spawn_file_actions_init(&actions_);
    posix_spawnattr_init(&attributes_);
    Check(posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSID), "setsid");
    if (!options.directory.empty()) {
      // File actions run in the order added, so relative input and output names are resolved in
      // the new directory.
      Check(posix_spawn_file_actions_addchdir_np(&actions_, options.directory.c_str()), "chdir");
    }
    input_ = OrNull(options.input_file);
    output_ = OrNull(options.output_file);
    Check(posix_spawn_file_actions_addopen(&actions_, 0, input_.c_str(), O_RDONLY, 0), "stdin");
    Check(posix_spawn_file_actions_addopen(&actions_, 1, output_.c_str(),
                                           O_WRONLY | O_CREAT | O_TRUNC, 0644),
          "stdout");
    // Duplicating descriptor 1 shares one file offset, so the two streams append after each other;
    // a second open would overwrite from the start.
    Check(posix_spawn_file_actions_adddup2(&actions_, 1, 2), "stderr");
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attributes_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  const posix_spawn_file_actions_t* actions() const { return &actions_; }
  const posix_spawnattr_t* attributes() const { return &attributes_; }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attributes_;
  std::string input_;
  std::string output_;
};

ProcessResult Wait(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) throw std::runtime_error("waitpid failed");
  }
  // Just one of the two cases applies; the other field keeps its default, so signal 9 gives
  // exit_code -1 and signal 9.
  ProcessResult result;
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

}  // namespace

ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& arguments,
                         const ProcessOptions& options) {
  std::vector<std::string> argv_texts{program};
  argv_texts.insert(argv_texts.end(), arguments.begin(), arguments.end());
  std::vector<std::string> env_texts = Environment(options.environment);
  auto argv = Pointers(argv_texts);
  auto envp = Pointers(env_texts);
  SpawnSetup setup(options);
  pid_t pid = 0;
  // No PATH search is made, and a relative program path is looked up after the change of
  // directory.
  Check(posix_spawn(&pid, program.c_str(), setup.actions(), setup.attributes(), argv.data(),
                    envp.data()),
        program.c_str());
  return Wait(pid);
}

std::string Describe(const ProcessResult& result) {
  // The signal is tested first, as exit_code is only meaningful when it is 0.
  if (result.signal != 0) return "signal " + std::to_string(result.signal);
  return "exit " + std::to_string(result.exit_code);
}

}  // namespace kelvor::faultinject
