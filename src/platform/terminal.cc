// The controlling terminal, and the standard input for a process without
// one.
#include "platform/terminal.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/file.h"
#include "platform/process.h"

namespace kelvor::platform {
namespace {

constexpr int kNoTerminal = -1;
// How long the screen may refuse output before it is dropped.
constexpr int kScreenWaitMs = 1000;
// The most input one read takes from a terminal or a pipe: what a pipe
// held beyond the keys this run takes is lost to whoever reads it next.
constexpr std::size_t kStreamRead = 64;
// From a file the answers are read in blocks; what a run does not take
// is given back at its end (GiveBackUnreadInput).
constexpr std::size_t kFileRead = 4096;

struct TerminalState {
  bool Tried = false;
  int Fd = kNoTerminal;
  bool KeyMode = false;
  bool HookAdded = false;
  termios Saved{};
  // Input read and not yet taken.
  std::array<unsigned char, kFileRead> Input{};
  std::size_t Position = 0;
  std::size_t End = 0;
  bool Ended = false;
  // Whether the keys come from a standard input that can be positioned.
  bool InputChecked = false;
  bool InputIsFile = false;
};

TerminalState& State() {
  static TerminalState state;
  return state;
}

int InputFd() {
  return OpenTerminal() ? State().Fd : 0;
}

// The exit hook that puts the standard input's position back to just
// after the last key taken, for whoever reads the file on.
void GiveBackUnreadInput() {
  TerminalState& s = State();
  std::int64_t unread = static_cast<std::int64_t>(s.End - s.Position);
  std::int64_t reached = 0;
  if (unread > 0) Files().Seek(kStandardInput, -unread, SeekFrom::Current, &reached);
  s.Position = s.End;
}

// How much one read may take.
std::size_t ReadSize() {
  return KeysFromFile() ? kFileRead : kStreamRead;
}

timespec ToTimespec(int timeout_ms) {
  return {static_cast<time_t>(timeout_ms / 1000), static_cast<long>(timeout_ms % 1000) * 1000000L};
}

// Reads what the input holds, once it is ready; signals are blocked by the
// caller and let through only while waiting.
InputWait Fill(int timeout_ms, const sigset_t* waiting_mask) {
  TerminalState& s = State();
  pollfd watch{InputFd(), POLLIN, 0};
  timespec timeout = ToTimespec(timeout_ms);
  for (;;) {
    if (PendingSignal() != 0) return InputWait::Interrupted;
    int ready = ::ppoll(&watch, 1, timeout_ms < 0 ? nullptr : &timeout, waiting_mask);
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) return InputWait::TimedOut;
    ssize_t n = ready < 0 ? -1 : ::read(watch.fd, s.Input.data(), ReadSize());
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) {
      s.Ended = true;
      return InputWait::Ended;
    }
    s.Position = 0;
    s.End = static_cast<std::size_t>(n);
    return InputWait::Byte;
  }
}

sigset_t EndingSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal_number : kEndingSignals) sigaddset(&set, signal_number);
  return set;
}

// Waits a while for the screen to take output again.
bool ScreenReady() {
  pollfd watch{State().Fd, POLLOUT, 0};
  return ::poll(&watch, 1, kScreenWaitMs) > 0;
}

bool TakeBuffered(unsigned char* byte) {
  TerminalState& s = State();
  if (s.Position == s.End) return false;
  *byte = s.Input[s.Position++];
  return true;
}

// The exit hook that gives the terminal back its saved modes.
void RestoreTerminal() {
  TerminalState& s = State();
  if (!s.KeyMode) return;
  ::tcsetattr(s.Fd, TCSANOW, &s.Saved);
  s.KeyMode = false;
}

}  // namespace

bool OpenTerminal() {
  TerminalState& s = State();
  if (!s.Tried) {
    s.Tried = true;
    // Not blocking: input that poll reported may be gone by the time it is
    // read (a Ctrl-C drops what was typed).
    s.Fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  }
  return s.Fd != kNoTerminal;
}

void EnterKeyMode() {
  TerminalState& s = State();
  if (!OpenTerminal() || s.KeyMode || ::tcgetattr(s.Fd, &s.Saved) != 0) return;
  termios keys = s.Saved;
  keys.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN);
  keys.c_lflag |= ISIG;
  keys.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON);
  keys.c_cc[VMIN] = 1;
  keys.c_cc[VTIME] = 0;
  if (::tcsetattr(s.Fd, TCSANOW, &keys) != 0) return;
  s.KeyMode = true;
  if (!s.HookAdded) AddExitHook(RestoreTerminal);
  s.HookAdded = true;
}

InputWait WaitInputByte(int timeout_ms, unsigned char* byte) {
  if (TakeBuffered(byte)) return InputWait::Byte;
  if (State().Ended) return InputWait::Ended;
  sigset_t ending = EndingSignalSet(), previous;
  ::sigprocmask(SIG_BLOCK, &ending, &previous);
  InputWait result = Fill(timeout_ms, &previous);
  ::sigprocmask(SIG_SETMASK, &previous, nullptr);
  if (result == InputWait::Byte) TakeBuffered(byte);
  return result;
}

bool InputWaiting() {
  TerminalState& s = State();
  if (s.Position < s.End || s.Ended) return true;
  pollfd watch{InputFd(), POLLIN, 0};
  return ::poll(&watch, 1, 0) > 0;
}

void DropInput() {
  TerminalState& s = State();
  s.Position = s.End = 0;
  if (OpenTerminal()) ::tcflush(s.Fd, TCIFLUSH);
}

void WriteScreen(std::string_view bytes) {
  if (!OpenTerminal()) return;
  while (!bytes.empty()) {
    ssize_t n = ::write(State().Fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN && ScreenReady()) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

bool KeysFromFile() {
  TerminalState& s = State();
  if (s.InputChecked) return s.InputIsFile;
  s.InputChecked = true;
  std::int64_t position = 0;
  s.InputIsFile =
      !OpenTerminal() && Files().Seek(kStandardInput, 0, SeekFrom::Current, &position) == 0;
  if (s.InputIsFile) AddExitHook(GiveBackUnreadInput);
  return s.InputIsFile;
}

bool StandardOutputIsTerminal() {
  return ::isatty(1) == 1;
}

std::uint64_t MonotonicMilliseconds() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000 +
         static_cast<std::uint64_t>(now.tv_nsec) / 1000000;
}

std::string UserLocaleCodeset() {
  if (std::setlocale(LC_CTYPE, "") == nullptr) return {};
  std::string codeset = ::nl_langinfo(CODESET);
  std::setlocale(LC_CTYPE, "C");
  return codeset;
}

std::string UserLocaleName() {
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') return value;
  }
  return {};
}

}  // namespace kelvor::platform
