// Makes a known sequence of file-changing calls in the current directory,
// one per step, each on files of its own, so that the effect of every step
// can be checked afterwards. Files are prepared, and each step's outcome
// is logged to the standard output as "<step> <result> <errno>", with raw
// system calls, which the fault-injection library does not see.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace {

int RawCreate(const char* name) {
  return static_cast<int>(
      syscall(SYS_openat, AT_FDCWD, name, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
}

void RawPut(int fd, const char* text) {
  syscall(SYS_write, fd, text, strlen(text));
}

void Prepare(const char* name, const char* text) {
  int fd = RawCreate(name);
  RawPut(fd, text);
  syscall(SYS_close, fd);
}

int Descriptor(const char* name) {
  return static_cast<int>(syscall(SYS_openat, AT_FDCWD, name, O_RDWR | O_CLOEXEC));
}

void Log(const char* step, long result, int error) {
  char line[96];
  int n = snprintf(line, sizeof line, "%s %ld %d\n", step, result < 0 ? -1L : 0L, error);
  syscall(SYS_write, 1, line, static_cast<size_t>(n));
}

iovec Piece(const char* text) {
  return {const_cast<char*>(text), strlen(text)};
}

long WriteV(int fd) {
  iovec pieces[] = {Piece("ab"), Piece("cd")};
  return writev(fd, pieces, 2);
}

long PWriteV(int fd) {
  iovec pieces[] = {Piece("ef"), Piece("gh")};
  return pwritev(fd, pieces, 2, 0);
}

// The file behind each step, prepared before the first step runs.
struct Files {
  int w = Descriptor("w");
  int p = Descriptor("p");
  int p64 = Descriptor("p64");
  int v = Descriptor("v");
  int pv = Descriptor("pv");
  int t = Descriptor("t");
  int t64 = Descriptor("t64");
};

void PrepareAll() {
  for (const char* name :
       {"w", "p", "p64", "v", "pv", "r1", "r2", "r3", "l1", "l2", "u1", "u2", "u3"}) {
    Prepare(name, "");
  }
  for (const char* name : {"t", "t64", "tn"}) Prepare(name, "0123456789");
}

template <typename Call>
void Step(const char* name, Call call) {
  errno = 0;
  long result = static_cast<long>(call());
  Log(name, result, result < 0 ? errno : 0);
}

}  // namespace

int main() {
  PrepareAll();
  Files f;
  Step("write", [&] { return write(f.w, "abc", 3); });
  Step("pwrite", [&] { return pwrite(f.p, "xyz", 3, 0); });
  Step("pwrite64", [&] { return pwrite64(f.p64, "xyz", 3, 0); });
  Step("writev", [&] { return WriteV(f.v); });
  Step("pwritev", [&] { return PWriteV(f.pv); });
  Step("fsync", [&] { return fsync(f.w); });
  Step("fdatasync", [&] { return fdatasync(f.w); });
  Step("ftruncate", [&] { return ftruncate(f.t, 0); });
  Step("ftruncate64", [&] { return ftruncate64(f.t64, 0); });
  Step("truncate", [] { return truncate("tn", 0); });
  Step("rename", [] { return rename("r1", "r1.new"); });
  Step("renameat", [] { return renameat(AT_FDCWD, "r2", AT_FDCWD, "r2.new"); });
  Step("renameat2", [] { return renameat2(AT_FDCWD, "r3", AT_FDCWD, "r3.new", RENAME_NOREPLACE); });
  Step("link", [] { return link("l1", "l1.new"); });
  Step("linkat", [] { return linkat(AT_FDCWD, "l2", AT_FDCWD, "l2.new", 0); });
  Step("unlink", [] { return unlink("u1"); });
  Step("unlinkat", [] { return unlinkat(AT_FDCWD, "u2", 0); });
  Step("remove", [] { return remove("u3"); });
  Step("flock", [&] { return flock(f.w, LOCK_EX); });
  Step("open-read", [] { return open("w", O_RDONLY | O_CLOEXEC); });
  Step("open", [] { return open("o1", O_WRONLY | O_CREAT | O_CLOEXEC, 0644); });
  Step("openat", [] { return openat(AT_FDCWD, "o2", O_WRONLY | O_CREAT | O_TRUNC, 0644); });
  Step("creat", [] { return creat("o3", 0644); });
  return 0;
}
