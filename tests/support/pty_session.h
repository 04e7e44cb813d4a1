// Runs a program on a pseudo-terminal of its own, as a user at a terminal
// runs it: the test types keys, reads what appears on the screen, sends
// signals and waits for the exit code.
//
// The terminal passes output through unchanged (no output processing), so
// Screen() holds exactly the bytes written to it. Every wait has a generous
// time limit, so a test never hangs: on timeout the program is killed.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <string>
#include <string_view>
#include <vector>

namespace kelvor::testsupport {

struct PtyOptions {
  std::string directory;    // working directory; empty: the current one
  std::string output_file;  // non-empty: standard output goes to this file
  std::string input_file;   // non-empty: standard input comes from this file
  std::string program;      // empty: the built kelvor
  // NAME=value entries for the program's environment. The locale's
  // variables (LANG, LC_ALL, LC_CTYPE) are cleared first, so that a program
  // given none of them runs in the C locale, the DOS face's bytes, whatever
  // the test's own is.
  std::vector<std::string> environment;
};

inline constexpr int kPtyTimeoutMs = 10000;

class PtySession {
 public:
  // Starts the program with `arguments` (without the program name).
  explicit PtySession(const std::vector<std::string>& arguments, const PtyOptions& options = {});
  ~PtySession();
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  // Types the bytes at the keyboard.
  void Type(std::string_view keys);
  // Reads the screen until `text` appears after the end of the previous
  // match; true when it did before the time limit.
  bool WaitFor(std::string_view text, int timeout_ms = kPtyTimeoutMs);
  // Everything that has appeared on the screen so far.
  const std::string& Screen() const { return screen_; }
  // Waits until the program has put the terminal into single-key mode,
  // that is until it reads keys; keys typed from then on are not echoed or
  // edited by the terminal itself. True when it did before the time limit.
  bool WaitForKeyMode(int timeout_ms = kPtyTimeoutMs);
  void Signal(int signal_number);
  // Waits for the program to end and reads the rest of the screen; its exit
  // code, or -1 when a signal ended it or the time ran out.
  int Wait(int timeout_ms = kPtyTimeoutMs);
  // The signal that ended the program, or 0.
  int TermSignal() const { return term_signal_; }
  // The terminal's modes before the program started, and now.
  const termios& StartModes() const { return start_modes_; }
  termios Modes() const;

 private:
  // Reads what appears on the screen within `timeout_ms`.
  void ReadScreen(int timeout_ms);
  // Collects the exit status; `wait`: until the program has ended.
  bool Reap(bool wait);

  int master_ = -1;
  pid_t pid_ = -1;
  bool ended_ = false;
  int exit_code_ = -1;
  int term_signal_ = 0;
  std::size_t mark_ = 0;
  std::string screen_;
  termios start_modes_{};
};

}  // namespace kelvor::testsupport
