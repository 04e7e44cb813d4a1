// A test-only library loaded with LD_PRELOAD in front of a program. It sees
// every call that changes files (writes, syncs, truncations, renames, links,
// removals) and every lock request, numbers them from 1 in the order they happen, passes each on
// to the real function and, at the chosen call, kills the process or makes
// the call fail instead. It needs no hook in the program under test.
//
// Environment:
//   KELVOR_FAULT_MODE    count (the default), kill, term, enospc, eio or
//                        einval
//   KELVOR_FAULT_AT      the number of the call to act on (all but count)
//   KELVOR_FAULT_CALL    a call's name as the trace gives it (fsync,
//                        renameat2, ...): KELVOR_FAULT_AT and the sticky
//                        faults count and strike calls of that name alone
//   KELVOR_FAULT_STICKY  1: with enospc or eio, every later call fails too
//   KELVOR_FAULT_OPENS   1: opens that create or truncate a file count too
//   KELVOR_FAULT_REPORT  a file that always holds the number of calls so far
//   KELVOR_FAULT_TRACE   a file that receives one line per call:
//                        "<number> <call> <arguments>"
//   KELVOR_FAULT_CHANGES a file that receives every change the calls made,
//                        with the bytes written, from which a test rebuilds
//                        the disk as a power cut could leave it (below)
//
// kill sends SIGKILL before the call is made; term sends SIGTERM, which the
// process notes in its handler, and then makes the call, as if the signal
// had come while the call was under way; enospc, eio and einval (what a
// file system gives for a request it cannot do) return the call's failure
// value with errno set, without making it. The report and
// the trace are written with raw system calls on every call, so they are
// complete however the process ends (_exit, a signal); those system calls
// are not counted. Calls made inside the C library (stdio) are not seen.
// Should calls come from more than one thread, each takes its number from
// one atomic count, and its trace line goes out in one append, so lines of
// calls made at the same time may stand out of order but never run into
// each other.
//
// The changes: one record per call that succeeded, a line
// "<order> <what> <fields>\n", a write followed by its bytes:
//   W <inode> <offset> <length>\n<bytes>   bytes written into a file
//   T <inode> <length>                     a file cut or lengthened
//   F <inode> / f <inode>                  fsync / fdatasync of a file
//   R <inode>                              a writeback started (no sync)
//   D <directory>                          fsync of a directory
//   C <path> <inode>                       a file made by an open
//   N <from> <to> <inode>                  a rename of a file
//   L <from> <to> <inode>                  a second name for a file
//   X <one> <other> <inode> <other inode>  two names that traded files
//   U <path> <inode>                       a name removed
// Paths are absolute. The order numbers come from one count: a sync takes
// its number when it starts (it makes durable what was written before),
// every other call when it has been made, so a write of another thread
// that ends while a sync runs counts as after it. Only regular files and
// directories are recorded.

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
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

enum class Mode { Count, Kill, Terminate, NoSpace, IoError, Unsupported };

struct Settings {
  Mode mode = Mode::Count;
  unsigned long long at = 0;
  bool sticky = false;
  bool opens = false;
  const char* call = nullptr;
  const char* report = nullptr;
  const char* trace = nullptr;
  const char* changes = nullptr;
};

Settings settings;
std::atomic<unsigned long long> calls{0};
std::atomic<unsigned long long> named_calls{0};  // those of settings.call
std::atomic<unsigned long long> changes{0};      // the order of the changes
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

// --- the changes, for a power cut ---------------------------------------------

void StartChanges() {
  if (settings.changes == nullptr) return;
  int fd = RawOpen(settings.changes, O_TRUNC);
  if (fd >= 0) RawClose(fd);
}

bool StatFd(int fd, struct stat* st) {
  return syscall(SYS_fstat, fd, st) == 0;
}

// The entry itself, not what a symlink there leads to; false when none.
bool StatName(const char* path, struct stat* st) {
  return syscall(SYS_newfstatat, AT_FDCWD, path, st, AT_SYMLINK_NOFOLLOW) == 0;
}

// The link of /proc/self/fd/N, or the current directory for AT_FDCWD.
size_t DirectoryPath(int dir, char* out, size_t room) {
  if (dir == AT_FDCWD) {
    long got = syscall(SYS_getcwd, out, room);
    return got > 0 ? strlen(out) : 0;
  }
  char link[48];
  snprintf(link, sizeof link, "/proc/self/fd/%d", dir);
  long got = syscall(SYS_readlinkat, AT_FDCWD, link, out, room - 1);
  return got > 0 ? static_cast<size_t>(got) : 0;
}

// "<directory>/<name>", absolute, with a leading "./" of the name dropped.
void AbsolutePath(int dir, const char* name, char* out, size_t room) {
  out[0] = '\0';
  if (name[0] == '/') {
    snprintf(out, room, "%s", name);
    return;
  }
  while (name[0] == '.' && name[1] == '/') name += 2;
  size_t used = DirectoryPath(dir, out, room);
  snprintf(out + used, room - used, "/%s", name);
}

// A record: its line and, for a write, the bytes of `pieces` up to
// `length`, in one append.
void AppendChange(const char* line, const struct iovec* pieces, int count, size_t length) {
  struct iovec parts[1 + 64];
  parts[0] = {const_cast<char*>(line), strlen(line)};
  int used = 1;
  for (int i = 0; i < count && length > 0 && used < 1 + 64; ++i) {
    size_t take = pieces[i].iov_len < length ? pieces[i].iov_len : length;
    parts[used++] = {pieces[i].iov_base, take};
    length -= take;
  }
  int fd = RawOpen(settings.changes, O_APPEND);
  if (fd < 0) return;
  syscall(SYS_writev, fd, parts, used);
  RawClose(fd);
}

// Keeps errno as the call left it.
class ChangeRecord {
 public:
  ChangeRecord() : saved_(errno) {}
  ~ChangeRecord() { errno = saved_; }
  ChangeRecord(const ChangeRecord&) = delete;
  ChangeRecord& operator=(const ChangeRecord&) = delete;

 private:
  int saved_;
};

// `done` bytes of `pieces` written at `offset`, or where the file's
// position stood before them when `offset` is negative.
void RecordWrite(int fd, const struct iovec* pieces, int count, ssize_t done, long long offset) {
  if (settings.changes == nullptr || done <= 0) return;
  ChangeRecord keep;
  const unsigned long long order = ++changes;
  struct stat st {};
  if (!StatFd(fd, &st) || !S_ISREG(st.st_mode)) return;
  if (offset < 0) offset = syscall(SYS_lseek, fd, 0, SEEK_CUR) - done;
  char line[128];
  snprintf(line, sizeof line, "%llu W %llu %lld %lld\n", order,
           static_cast<unsigned long long>(st.st_ino), offset, static_cast<long long>(done));
  AppendChange(line, pieces, count, static_cast<size_t>(done));
}

void RecordOne(int fd, const void* data, ssize_t done, long long offset) {
  struct iovec piece = {const_cast<void*>(data), done > 0 ? static_cast<size_t>(done) : 0};
  RecordWrite(fd, &piece, 1, done, offset);
}

void RecordTruncate(int fd, long long length) {
  if (settings.changes == nullptr) return;
  ChangeRecord keep;
  const unsigned long long order = ++changes;
  struct stat st {};
  if (!StatFd(fd, &st) || !S_ISREG(st.st_mode)) return;
  char line[96];
  snprintf(line, sizeof line, "%llu T %llu %lld\n", order,
           static_cast<unsigned long long>(st.st_ino), length);
  AppendChange(line, nullptr, 0, 0);
}

// The order number a sync takes as it starts; 0 when none is recorded.
unsigned long long SyncStarts() {
  return settings.changes == nullptr ? 0 : ++changes;
}

// `what` is F (fsync) or f (fdatasync) for a file, R (a writeback); a
// directory's fsync is D with its path.
void RecordSync(unsigned long long order, int fd, char what) {
  if (order == 0) return;
  ChangeRecord keep;
  struct stat st {};
  if (!StatFd(fd, &st)) return;
  char line[4096 + 64];
  if (S_ISDIR(st.st_mode) && what != 'R') {
    char path[4096];
    size_t length = DirectoryPath(fd, path, sizeof path);
    path[length] = '\0';
    snprintf(line, sizeof line, "%llu D %s\n", order, path);
  } else if (S_ISREG(st.st_mode)) {
    snprintf(line, sizeof line, "%llu %c %llu\n", order, what,
             static_cast<unsigned long long>(st.st_ino));
  } else {
    return;
  }
  AppendChange(line, nullptr, 0, 0);
}

// What a name held before a call that changes it: its inode, 0 for none.
unsigned long long InodeOf(int dir, const char* name) {
  if (settings.changes == nullptr) return 0;
  ChangeRecord keep;
  char path[4096];
  AbsolutePath(dir, name, path, sizeof path);
  struct stat st {};
  return StatName(path, &st) && S_ISREG(st.st_mode) ? static_cast<unsigned long long>(st.st_ino)
                                                    : 0;
}

// C, U: one path; N, L: two. Nothing for a call that failed or a name
// that held no regular file.
void RecordNames(char what, int result, unsigned long long inode, int from_dir, const char* from,
                 int to_dir = AT_FDCWD, const char* to = nullptr, unsigned long long other = 0) {
  if (settings.changes == nullptr || result != 0 || inode == 0) return;
  ChangeRecord keep;
  const unsigned long long order = ++changes;
  char first[4096];
  char second[4096] = "";
  AbsolutePath(from_dir, from, first, sizeof first);
  if (to != nullptr) AbsolutePath(to_dir, to, second, sizeof second);
  char line[2 * 4096 + 64];
  int length = snprintf(line, sizeof line, "%llu %c %s%s%s %llu", order, what, first, to ? " " : "",
                        second, inode);
  if (what == 'X') length += snprintf(line + length, sizeof line - length, " %llu", other);
  snprintf(line + length, sizeof line - length, "\n");
  AppendChange(line, nullptr, 0, 0);
}

// An open that made the file (none was there before) or emptied it.
void RecordOpen(int dir, const char* path, int flags, bool existed, int fd) {
  if (settings.changes == nullptr || fd < 0) return;
  if (existed && (flags & O_TRUNC) != 0) return RecordTruncate(fd, 0);
  if (existed || (flags & O_CREAT) == 0) return;
  ChangeRecord keep;
  struct stat st {};
  if (!StatFd(fd, &st) || !S_ISREG(st.st_mode)) return;
  RecordNames('C', 0, static_cast<unsigned long long>(st.st_ino), dir, path);
}

bool Exists(int dir, const char* path, int flags) {
  if (settings.changes == nullptr || (flags & (O_CREAT | O_TRUNC)) == 0) return false;
  ChangeRecord keep;
  char full[4096];
  AbsolutePath(dir, path, full, sizeof full);
  struct stat st {};
  return StatName(full, &st);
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
  if (strcmp(text, "einval") == 0) return Mode::Unsupported;
  Refuse("KELVOR_FAULT_MODE must be count, kill, term, enospc, eio or einval");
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
  settings.changes = getenv("KELVOR_FAULT_CHANGES");
  WriteReport(true);
  StartTrace();
  StartChanges();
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
  errno = settings.mode == Mode::NoSpace       ? ENOSPC
          : settings.mode == Mode::Unsupported ? EINVAL
                                               : EIO;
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
  if (Fails("write", OnFd(fd))) return -1;
  ssize_t done = real(fd, data, count);
  RecordOne(fd, data, done, -1);
  return done;
}

ssize_t pwrite(int fd, const void* data, size_t count, off_t offset) {
  KELVOR_REAL(pwrite);
  if (Fails("pwrite", OnFd(fd))) return -1;
  ssize_t done = real(fd, data, count, offset);
  RecordOne(fd, data, done, offset);
  return done;
}

ssize_t pwrite64(int fd, const void* data, size_t count, off64_t offset) {
  KELVOR_REAL(pwrite64);
  if (Fails("pwrite64", OnFd(fd))) return -1;
  ssize_t done = real(fd, data, count, offset);
  RecordOne(fd, data, done, offset);
  return done;
}

ssize_t writev(int fd, const struct iovec* pieces, int count) {
  KELVOR_REAL(writev);
  if (Fails("writev", OnFd(fd))) return -1;
  ssize_t done = real(fd, pieces, count);
  RecordWrite(fd, pieces, count, done, -1);
  return done;
}

ssize_t pwritev(int fd, const struct iovec* pieces, int count, off_t offset) {
  KELVOR_REAL(pwritev);
  if (Fails("pwritev", OnFd(fd))) return -1;
  ssize_t done = real(fd, pieces, count, offset);
  RecordWrite(fd, pieces, count, done, offset);
  return done;
}

int fsync(int fd) {
  KELVOR_REAL(fsync);
  if (Fails("fsync", OnFd(fd))) return -1;
  const unsigned long long order = SyncStarts();
  int result = real(fd);
  if (result == 0) RecordSync(order, fd, 'F');
  return result;
}

int fdatasync(int fd) {
  KELVOR_REAL(fdatasync);
  if (Fails("fdatasync", OnFd(fd))) return -1;
  const unsigned long long order = SyncStarts();
  int result = real(fd);
  if (result == 0) RecordSync(order, fd, 'f');
  return result;
}

// Starts the writeback only: nothing is durable by it.
int sync_file_range(int fd, off64_t offset, off64_t length, unsigned int flags) {
  KELVOR_REAL(sync_file_range);
  const unsigned long long order = SyncStarts();
  int result = real(fd, offset, length, flags);
  if (result == 0) RecordSync(order, fd, 'R');
  return result;
}

int ftruncate(int fd, off_t length) {
  KELVOR_REAL(ftruncate);
  if (Fails("ftruncate", OnFd(fd))) return -1;
  int result = real(fd, length);
  if (result == 0) RecordTruncate(fd, length);
  return result;
}

int ftruncate64(int fd, off64_t length) {
  KELVOR_REAL(ftruncate64);
  if (Fails("ftruncate64", OnFd(fd))) return -1;
  int result = real(fd, length);
  if (result == 0) RecordTruncate(fd, length);
  return result;
}

int truncate(const char* path, off_t length) {
  KELVOR_REAL(truncate);
  return Fails("truncate", OnName(path)) ? -1 : real(path, length);
}

int rename(const char* from, const char* to) {
  KELVOR_REAL(rename);
  if (Fails("rename", OnNames(from, to))) return -1;
  const unsigned long long inode = InodeOf(AT_FDCWD, from);
  int result = real(from, to);
  RecordNames('N', result, inode, AT_FDCWD, from, AT_FDCWD, to);
  return result;
}

int renameat(int from_dir, const char* from, int to_dir, const char* to) {
  KELVOR_REAL(renameat);
  if (Fails("renameat", OnNames(from, to))) return -1;
  const unsigned long long inode = InodeOf(from_dir, from);
  int result = real(from_dir, from, to_dir, to);
  RecordNames('N', result, inode, from_dir, from, to_dir, to);
  return result;
}

int renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned flags) {
  KELVOR_REAL(renameat2);
  if (Fails("renameat2", OnNames(from, to))) return -1;
  const unsigned long long inode = InodeOf(from_dir, from);
  const bool exchange = (flags & RENAME_EXCHANGE) != 0;
  const unsigned long long other = exchange ? InodeOf(to_dir, to) : 0;
  int result = real(from_dir, from, to_dir, to, flags);
  if (exchange && other == 0) return result;
  RecordNames(exchange ? 'X' : 'N', result, inode, from_dir, from, to_dir, to, other);
  return result;
}

int link(const char* from, const char* to) {
  KELVOR_REAL(link);
  if (Fails("link", OnNames(from, to))) return -1;
  const unsigned long long inode = InodeOf(AT_FDCWD, from);
  int result = real(from, to);
  RecordNames('L', result, inode, AT_FDCWD, from, AT_FDCWD, to);
  return result;
}

int linkat(int from_dir, const char* from, int to_dir, const char* to, int flags) {
  KELVOR_REAL(linkat);
  if (Fails("linkat", OnNames(from, to))) return -1;
  const unsigned long long inode = InodeOf(from_dir, from);
  int result = real(from_dir, from, to_dir, to, flags);
  RecordNames('L', result, inode, from_dir, from, to_dir, to);
  return result;
}

int unlink(const char* path) {
  KELVOR_REAL(unlink);
  if (Fails("unlink", OnName(path))) return -1;
  const unsigned long long inode = InodeOf(AT_FDCWD, path);
  int result = real(path);
  RecordNames('U', result, inode, AT_FDCWD, path);
  return result;
}

int unlinkat(int dir, const char* path, int flags) {
  KELVOR_REAL(unlinkat);
  if (Fails("unlinkat", OnName(path))) return -1;
  const unsigned long long inode = InodeOf(dir, path);
  int result = real(dir, path, flags);
  RecordNames('U', result, inode, dir, path);
  return result;
}

int remove(const char* path) {
  KELVOR_REAL(remove);
  if (Fails("remove", OnName(path))) return -1;
  const unsigned long long inode = InodeOf(AT_FDCWD, path);
  int result = real(path);
  RecordNames('U', result, inode, AT_FDCWD, path);
  return result;
}

int flock(int fd, int operation) {
  KELVOR_REAL(flock);
  return Fails("flock", OnFd(fd)) ? -1 : real(fd, operation);
}

int open(const char* path, int flags, ...) {
  KELVOR_REAL(open);
  KELVOR_MODE_ARGUMENT(flags);
  if (OpenFails("open", path, flags)) return -1;
  const bool existed = Exists(AT_FDCWD, path, flags);
  int fd = real(path, flags, mode);
  RecordOpen(AT_FDCWD, path, flags, existed, fd);
  return fd;
}

int open64(const char* path, int flags, ...) {
  KELVOR_REAL(open64);
  KELVOR_MODE_ARGUMENT(flags);
  if (OpenFails("open64", path, flags)) return -1;
  const bool existed = Exists(AT_FDCWD, path, flags);
  int fd = real(path, flags, mode);
  RecordOpen(AT_FDCWD, path, flags, existed, fd);
  return fd;
}

int openat(int dir, const char* path, int flags, ...) {
  KELVOR_REAL(openat);
  KELVOR_MODE_ARGUMENT(flags);
  if (OpenFails("openat", path, flags)) return -1;
  const bool existed = Exists(dir, path, flags);
  int fd = real(dir, path, flags, mode);
  RecordOpen(dir, path, flags, existed, fd);
  return fd;
}

int creat(const char* path, mode_t mode) {
  KELVOR_REAL(creat);
  if (OpenFails("creat", path, O_CREAT | O_TRUNC)) return -1;
  const bool existed = Exists(AT_FDCWD, path, O_CREAT | O_TRUNC);
  int fd = real(path, mode);
  RecordOpen(AT_FDCWD, path, O_CREAT | O_TRUNC, existed, fd);
  return fd;
}

}  // extern "C"
