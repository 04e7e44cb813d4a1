// A test-only library loaded with LD_PRELOAD in front of a program. It sees
// every call that changes files (writes, syncs, truncations, renames, links,
// removals) and every lock request, numbers them from 1 in the order they happen, passes each on
// to the real function and, at the chosen call, kills the process or makes
// the call fail instead. It needs no hook in the program under test.
//
// Environment:
//   KELVOR_FAULT_MODE    count (the default), kill, term, enospc or eio
//   KELVOR_FAULT_AT      the number of the call to act on (all but count)
//   KELVOR_FAULT_CALL    a call's name as the trace gives it (fsync,
//                        renameat2, ...): KELVOR_FAULT_AT and the sticky
//                        faults count and strike calls of that name alone
//   KELVOR_FAULT_STICKY  1: with enospc or eio, every later call fails too
//   KELVOR_FAULT_OPENS   1: opens that create or truncate a file count too
//   KELVOR_FAULT_REPORT  a file that always holds the number of calls so far
//   KELVOR_FAULT_TRACE   a file that receives one line per call:
//                        "<number> <call> <arguments>"
//
// kill sends SIGKILL before the call is made; term sends SIGTERM, which the
// process notes in its handler, and then makes the call, as if the signal
// had come while the call was under way; enospc and eio return the
// call's failure value with errno set, without making it. The report and
// the trace are written with raw system calls on every call, so they are
// complete however the process ends (_exit, a signal); those system calls
// are not counted. Calls made inside the C library (stdio) are not seen.
// Should calls come from more than one thread, each takes its number from
// one atomic count, and its trace line goes out in one append, so lines of
// calls made at the same time may stand out of order but never run into
// each other.

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

enum class Mode { Count, Kill, Terminate, NoSpace, IoError };

struct Settings {
  Mode mode = Mode::Count;
  unsigned long long at = 0;
  bool sticky = false;
  bool opens = false;
  const char* call = nullptr;
  const char* report = nullptr;
  const char* trace = nullptr;
};

Settings settings;
std::atomic<unsigned long long> calls{0};
std::atomic<unsigned long long> named_calls{0};  // those of settings.call
bool ready = false;

// --- raw output, invisible to the counting ---------------------------------

int RawOpen(const char* path, int flags) {
  return static_cast<int>(
      syscall(SYS_openat, AT_FDCWD, path, flags | O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
}

void RawClose(int fd) {
  syscall(SYS_close, fd);
}

void RawWriteAt(int fd, const char* text, size_t length, long offset) {
  syscall(SYS_pwrite64, fd, text, length, offset);
}

void RawAppend(int fd, const char* text, size_t length) {
  syscall(SYS_write, fd, text, length);
}

[[noreturn]] void Refuse(const char* why) {
  static const char kPrefix[] = "faultinject: ";
  RawAppend(2, kPrefix, sizeof kPrefix - 1);
  RawAppend(2, why, strlen(why));
  RawAppend(2, "\n", 1);
  syscall(SYS_exit_group, 99);
  __builtin_unreachable();
}

// The count only grows, so rewriting it in place never leaves a longer
// old text behind. A count that another thread made larger meanwhile is
// written again, so the last text written is the whole count.
void WriteReport(bool fresh) {
  if (settings.report == nullptr) return;
  int fd = RawOpen(settings.report, fresh ? O_TRUNC : 0);
  if (fd < 0) return;
  unsigned long long written = 0;
  do {
    written = calls.load();
    char text[32];
    int length = snprintf(text, sizeof text, "%llu\n", written);
    RawWriteAt(fd, text, static_cast<size_t>(length), 0);
  } while (written != calls.load());
  RawClose(fd);
}

void StartTrace() {
  if (settings.trace == nullptr) return;
  int fd = RawOpen(settings.trace, O_TRUNC);
  if (fd >= 0) RawClose(fd);
}

// --- what a call is about, for the trace -------------------------------------

struct Target {
  int fd = -1;
  const char* first = nullptr;
  const char* second = nullptr;
};

Target OnFd(int fd) {
  return {fd, nullptr, nullptr};
}
Target OnName(const char* name) {
  return {-1, name, nullptr};
}
Target OnNames(const char* from, const char* to) {
  return {-1, from, to};
}

// "fd 3 /path/of/the/file" or the names the call was given.
size_t Describe(const Target& target, char* out, size_t room) {
  if (target.fd < 0) {
    int n = snprintf(out, room, "%s%s%s", target.first ? target.first : "",
                     target.second ? " " : "", target.second ? target.second : "");
    return n < 0 ? 0 : static_cast<size_t>(n) < room ? static_cast<size_t>(n) : room - 1;
  }
  char link[48];
  snprintf(link, sizeof link, "/proc/self/fd/%d", target.fd);
  int n = snprintf(out, room, "fd %d ", target.fd);
  size_t used = n < 0 ? 0 : static_cast<size_t>(n);
  long got = syscall(SYS_readlinkat, AT_FDCWD, link, out + used, room - used - 1);
  return got > 0 ? used + static_cast<size_t>(got) : used;
}

void WriteTrace(unsigned long long number, const char* call, const Target& target) {
  if (settings.trace == nullptr) return;
  char line[4096 + 64];
  int n = snprintf(line, sizeof line, "%llu %s ", number, call);
  size_t used = static_cast<size_t>(n);
  used += Describe(target, line + used, sizeof line - used - 1);
  line[used++] = '\n';
  int fd = RawOpen(settings.trace, O_APPEND);
  if (fd < 0) return;
  RawAppend(fd, line, used);
  RawClose(fd);
}

// --- settings ------------------------------------------------------------------

bool IsOn(const char* name) {
  const char* value = getenv(name);
  return value != nullptr && strcmp(value, "1") == 0;
}

Mode ParseMode(const char* text) {
  if (text == nullptr || strcmp(text, "count") == 0) return Mode::Count;
  if (strcmp(text, "kill") == 0) return Mode::Kill;
  if (strcmp(text, "term") == 0) return Mode::Terminate;
  if (strcmp(text, "enospc") == 0) return Mode::NoSpace;
  if (strcmp(text, "eio") == 0) return Mode::IoError;
  Refuse("KELVOR_FAULT_MODE must be count, kill, term, enospc or eio");
}

unsigned long long ParseAt(const char* text) {
  char* end = nullptr;
  unsigned long long at = text ? strtoull(text, &end, 10) : 0;
  if (text == nullptr || *text == '\0' || *end != '\0' || at == 0) {
    Refuse("KELVOR_FAULT_AT must be a call number from 1");
  }
  return at;
}

void Load() {
  if (ready) return;
  ready = true;
  settings.mode = ParseMode(getenv("KELVOR_FAULT_MODE"));
  if (settings.mode != Mode::Count) settings.at = ParseAt(getenv("KELVOR_FAULT_AT"));
  settings.sticky = IsOn("KELVOR_FAULT_STICKY");
  settings.opens = IsOn("KELVOR_FAULT_OPENS");
  settings.call = getenv("KELVOR_FAULT_CALL");
  settings.report = getenv("KELVOR_FAULT_REPORT");
  settings.trace = getenv("KELVOR_FAULT_TRACE");
  WriteReport(true);
  StartTrace();
}

__attribute__((constructor)) void LoadAtStart() {
  Load();
}

// --- the decision ------------------------------------------------------------

[[noreturn]] void KillSelf() {
  long self = syscall(SYS_getpid);
  for (;;) syscall(SYS_kill, self, SIGKILL);
}

// The number the fault counts the call by: among all calls, or among those
// of the name asked for (0 for another).
unsigned long long FaultNumber(const char* call, unsigned long long number) {
  if (settings.call == nullptr) return number;
  return strcmp(call, settings.call) == 0 ? ++named_calls : 0;
}

bool Strikes(unsigned long long number) {
  if (settings.mode == Mode::Count || number < settings.at) return false;
  return number == settings.at || settings.sticky;
}

// Counts the call; true when it must fail (errno is then set). Does not
// return when the process is to be killed.
bool Fails(const char* call, const Target& target) {
  Load();
  const unsigned long long number = ++calls;
  WriteReport(false);
  WriteTrace(number, call, target);
  if (!Strikes(FaultNumber(call, number))) return false;
  if (settings.mode == Mode::Kill) KillSelf();
  if (settings.mode == Mode::Terminate) {
    syscall(SYS_kill, syscall(SYS_getpid), SIGTERM);
    return false;
  }
  errno = settings.mode == Mode::NoSpace ? ENOSPC : EIO;
  return true;
}

template <typename Function>
Function Next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

bool Creates(int flags) {
  return (flags & (O_CREAT | O_TRUNC)) != 0;
}

bool TakesMode(int flags) {
  return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
}

// An open counts only when asked for and when it creates or truncates.
bool OpenFails(const char* call, const char* path, int flags) {
  if (!ready) Load();
  return settings.opens && Creates(flags) && Fails(call, OnName(path));
}

}  // namespace

// Each wrapper below: count, maybe fail or die, else call the real thing.
#define KELVOR_REAL(name) static auto real = Next<decltype(&name)>(#name)
// The optional third argument of the opens, present when the flags say so.
#define KELVOR_MODE_ARGUMENT(flags) \
  mode_t mode = 0;                  \
  if (TakesMode(flags)) {           \
    va_list rest;                   \
    va_start(rest, flags);          \
    mode = va_arg(rest, mode_t);    \
    va_end(rest);                   \
  }

extern "C" {

ssize_t write(int fd, const void* data, size_t count) {
  KELVOR_REAL(write);
  return Fails("write", OnFd(fd)) ? -1 : real(fd, data, count);
}

ssize_t pwrite(int fd, const void* data, size_t count, off_t offset) {
  KELVOR_REAL(pwrite);
  return Fails("pwrite", OnFd(fd)) ? -1 : real(fd, data, count, offset);
}

ssize_t pwrite64(int fd, const void* data, size_t count, off64_t offset) {
  KELVOR_REAL(pwrite64);
  return Fails("pwrite64", OnFd(fd)) ? -1 : real(fd, data, count, offset);
}

ssize_t writev(int fd, const struct iovec* pieces, int count) {
  KELVOR_REAL(writev);
  return Fails("writev", OnFd(fd)) ? -1 : real(fd, pieces, count);
}

ssize_t pwritev(int fd, const struct iovec* pieces, int count, off_t offset) {
  KELVOR_REAL(pwritev);
  return Fails("pwritev", OnFd(fd)) ? -1 : real(fd, pieces, count, offset);
}

int fsync(int fd) {
  KELVOR_REAL(fsync);
  return Fails("fsync", OnFd(fd)) ? -1 : real(fd);
}

int fdatasync(int fd) {
  KELVOR_REAL(fdatasync);
  return Fails("fdatasync", OnFd(fd)) ? -1 : real(fd);
}

int ftruncate(int fd, off_t length) {
  KELVOR_REAL(ftruncate);
  return Fails("ftruncate", OnFd(fd)) ? -1 : real(fd, length);
}

int ftruncate64(int fd, off64_t length) {
  KELVOR_REAL(ftruncate64);
  return Fails("ftruncate64", OnFd(fd)) ? -1 : real(fd, length);
}

int truncate(const char* path, off_t length) {
  KELVOR_REAL(truncate);
  return Fails("truncate", OnName(path)) ? -1 : real(path, length);
}

int rename(const char* from, const char* to) {
  KELVOR_REAL(rename);
  return Fails("rename", OnNames(from, to)) ? -1 : real(from, to);
}

int renameat(int from_dir, const char* from, int to_dir, const char* to) {
  KELVOR_REAL(renameat);
  return Fails("renameat", OnNames(from, to)) ? -1 : real(from_dir, from, to_dir, to);
}

int renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned flags) {
  KELVOR_REAL(renameat2);
  return Fails("renameat2", OnNames(from, to)) ? -1 : real(from_dir, from, to_dir, to, flags);
}

int link(const char* from, const char* to) {
  KELVOR_REAL(link);
  return Fails("link", OnNames(from, to)) ? -1 : real(from, to);
}

int linkat(int from_dir, const char* from, int to_dir, const char* to, int flags) {
  KELVOR_REAL(linkat);
  return Fails("linkat", OnNames(from, to)) ? -1 : real(from_dir, from, to_dir, to, flags);
}

int unlink(const char* path) {
  KELVOR_REAL(unlink);
  return Fails("unlink", OnName(path)) ? -1 : real(path);
}

int unlinkat(int dir, const char* path, int flags) {
  KELVOR_REAL(unlinkat);
  return Fails("unlinkat", OnName(path)) ? -1 : real(dir, path, flags);
}

int remove(const char* path) {
  KELVOR_REAL(remove);
  return Fails("remove", OnName(path)) ? -1 : real(path);
}

int flock(int fd, int operation) {
  KELVOR_REAL(flock);
  return Fails("flock", OnFd(fd)) ? -1 : real(fd, operation);
}

int open(const char* path, int flags, ...) {
  KELVOR_REAL(open);
  KELVOR_MODE_ARGUMENT(flags);
  return OpenFails("open", path, flags) ? -1 : real(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  KELVOR_REAL(open64);
  KELVOR_MODE_ARGUMENT(flags);
  return OpenFails("open64", path, flags) ? -1 : real(path, flags, mode);
}

int openat(int dir, const char* path, int flags, ...) {
  KELVOR_REAL(openat);
  KELVOR_MODE_ARGUMENT(flags);
  return OpenFails("openat", path, flags) ? -1 : real(dir, path, flags, mode);
}

int creat(const char* path, mode_t mode) {
  KELVOR_REAL(creat);
  return OpenFails("creat", path, O_CREAT | O_TRUNC) ? -1 : real(path, mode);
}

}  // extern "C"
