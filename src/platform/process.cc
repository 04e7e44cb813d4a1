// Exit hooks, the fatal stop line and the signals that end the program.
#include "platform/process.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <new>

namespace kelvor::platform {
namespace {

constexpr int kMaxHooks = 16;
std::array<ExitHook, kMaxHooks> hooks{};
int hook_count = 0;
bool ending = false;
std::atomic<int> held{0};
bool lf_only = false;  // the fatal stop's line ends with LF alone
// The one thing the signal handlers share: a lock-free atomic, which a
// handler may set and any thread may read.
std::atomic<int> pending_signal{0};
static_assert(std::atomic<int>::is_always_lock_free);

void NoteSignal(int signal_number) {
  pending_signal.store(signal_number, std::memory_order_relaxed);
}

void RunHooks() {
  ending = true;
  while (hook_count > 0) {
    ExitHook hook = hooks[--hook_count];
    hook();
  }
}

void WriteAll(const char* text, std::size_t length) {
  while (length > 0) {
    ssize_t n = ::write(1, text, length);
    if (n <= 0) return;
    text += n;
    length -= static_cast<std::size_t>(n);
  }
}

std::thread::id program_thread;

void OutOfMemory() {
  if (std::this_thread::get_id() != program_thread) throw std::bad_alloc();
  RunError(203);
}

}  // namespace

void AddExitHook(ExitHook hook) {
  if (hook_count < kMaxHooks) hooks[hook_count++] = hook;
}

// A signal noted before the end makes the end 255, however far the program
// got after it.
void EndProcess(int code) {
  RunHooks();
  ::_exit(PendingSignal() != 0 ? 255 : code & 0xFF);
}

void RunError(int code, const void* place) {
  if (place == nullptr) place = __builtin_return_address(0);
  RunHooks();
  auto address = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(place));
  char line[64];
  int length = std::snprintf(line, sizeof line, "Runtime error %03d at %04X:%04X.%s", code,
                             static_cast<unsigned>(address >> 16),
                             static_cast<unsigned>(address & 0xFFFF), lf_only ? "\n" : "\r\n");
  WriteAll(line, static_cast<std::size_t>(length));
  ::_exit(code & 0xFF);
}

void SetRunErrorLineEnd(std::string_view line_end) {
  lf_only = line_end == "\n";
}

void InstallOutOfMemoryStop() {
  program_thread = std::this_thread::get_id();
  std::set_new_handler(OutOfMemory);
}

void ReserveStandardHandles() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1) continue;
    // The lowest free handle: this one.
    int reserved = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (reserved != fd && reserved >= 0) ::close(reserved);
  }
}

void InstallSignalHandlers() {
  struct sigaction action {};
  action.sa_handler = NoteSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a waiting call returns EINTR
  for (int signal_number : kEndingSignals) sigaction(signal_number, &action, nullptr);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
  sigaction(SIGXFSZ, &ignore, nullptr);
}

int PendingSignal() {
  return pending_signal.load(std::memory_order_relaxed);
}

void CheckInterrupt() {
  if (PendingSignal() != 0 && !ending && held.load() == 0) EndProcess(255);
}

// The new thread takes the mask of the one that starts it.
std::thread StartHelperThread(std::function<void()> work) {
  sigset_t all, previous;
  sigfillset(&all);
  ::pthread_sigmask(SIG_BLOCK, &all, &previous);
  struct Restore {
    sigset_t mask;
    ~Restore() { ::pthread_sigmask(SIG_SETMASK, &mask, nullptr); }
  } restore{previous};
  return std::thread(std::move(work));
}

HeldInterrupts::HeldInterrupts() {
  held.fetch_add(1);
}

HeldInterrupts::~HeldInterrupts() {
  if (held.fetch_sub(1) == 1) CheckInterrupt();
}

}  // namespace kelvor::platform
