// A small program that updates a file the way a library update must, used
// to prove the crash matrix before it is pointed at the real commands.
//
// The file is a record count of eight digits on the first line, then one
// record per line. "apply FILE TEXT" adds the record TEXT and raises the
// count, in place, under a rollback journal FILE.jnl (the old bytes and a
// checked trailer, synced before the file is touched, removed once the file
// is synced). "check FILE" rolls back a journal left behind and exits 0 when
// the file is well formed. Two faulty ways to update, for the driver's own
// tests: "unsafe" writes in place without a journal, "careless" keeps the
// journal but ignores every failure and always claims success.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

enum class Way { Safe, Unsafe, Careless };

Way way = Way::Safe;

// A failed step: the safe and unsafe ways give up, the careless one goes on.
bool Failed(const char* step) {
  if (way == Way::Careless) return false;
  std::fprintf(stderr, "standin: %s: %s\n", step, std::strerror(errno));
  return true;
}

bool Check(bool ok, const char* step) {
  return ok || !Failed(step);
}

bool ReadAll(const std::string& path, std::string* bytes) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buffer[4096];
  ssize_t got;
  bytes->clear();
  while ((got = read(fd, buffer, sizeof buffer)) > 0) bytes->append(buffer, size_t(got));
  close(fd);
  return got == 0;
}

bool WriteAll(int fd, const std::string& bytes) {
  return write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size());
}

bool SyncDirectory() {
  int fd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  bool ok = fd >= 0 && fsync(fd) == 0;
  if (fd >= 0) close(fd);
  return ok;
}

unsigned Checksum(const std::string& bytes) {
  unsigned sum = 2166136261u;
  for (unsigned char c : bytes) sum = (sum ^ c) * 16777619u;
  return sum;
}

// "JNL", the old length in 16 hexadecimal digits, the checksum in 8, "\n".
std::string Trailer(const std::string& old) {
  char text[40];
  std::snprintf(text, sizeof text, "JNL %016zx %08x\n", old.size(), Checksum(old));
  return text;
}

const size_t kTrailerSize = Trailer("").size();

// The old bytes held by a complete journal.
bool JournalHolds(const std::string& journal, std::string* old) {
  if (journal.size() < kTrailerSize) return false;
  *old = journal.substr(0, journal.size() - kTrailerSize);
  return journal.substr(old->size()) == Trailer(*old);
}

bool PutBack(const std::string& file, const std::string& old) {
  int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = pwrite(fd, old.data(), old.size(), 0) == ssize_t(old.size()) &&
            ftruncate(fd, off_t(old.size())) == 0 && fsync(fd) == 0;
  close(fd);
  return ok;
}

// Rolls back a complete journal; a torn one means the file was not touched.
bool Recover(const std::string& file) {
  std::string journal_name = file + ".jnl", journal, old;
  if (!ReadAll(journal_name, &journal)) return true;
  if (JournalHolds(journal, &old) && !Check(PutBack(file, old), "roll back")) return false;
  return Check(unlink(journal_name.c_str()) == 0, "remove journal") &&
         Check(SyncDirectory(), "sync directory");
}

bool WriteJournal(const std::string& file, const std::string& old) {
  int fd = open((file + ".jnl").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (!Check(fd >= 0, "create journal")) return false;
  bool ok = Check(WriteAll(fd, old + Trailer(old)), "write journal") &&
            Check(fsync(fd) == 0, "sync journal");
  if (fd >= 0) close(fd);
  return ok && Check(SyncDirectory(), "sync directory");
}

std::string Counted(unsigned records) {
  char text[16];
  std::snprintf(text, sizeof text, "%08u\n", records);
  return text;
}

bool WriteRecord(const std::string& file, const std::string& old, const std::string& text) {
  int fd = open(file.c_str(), O_WRONLY | O_CLOEXEC);
  if (!Check(fd >= 0, "open")) return false;
  std::string header = Counted(unsigned(std::strtoul(old.c_str(), nullptr, 10)) + 1);
  bool ok = Check(pwrite(fd, header.data(), header.size(), 0) == ssize_t(header.size()),
                  "write header") &&
            Check(lseek(fd, 0, SEEK_END) >= 0, "seek") && Check(WriteAll(fd, text), "write") &&
            Check(WriteAll(fd, "\n"), "write") && Check(fsync(fd) == 0, "sync");
  if (fd >= 0) close(fd);
  return ok;
}

bool Finish(const std::string& file) {
  return Check(unlink((file + ".jnl").c_str()) == 0, "remove journal") &&
         Check(SyncDirectory(), "sync directory");
}

int Apply(const std::string& file, const std::string& text) {
  std::string old;
  if (!Recover(file) || !ReadAll(file, &old)) return 1;
  if (way == Way::Unsafe) return WriteRecord(file, old, text) ? 0 : 1;
  bool ok = WriteJournal(file, old) && WriteRecord(file, old, text) && Finish(file);
  return ok || way == Way::Careless ? 0 : 1;
}

bool WellFormed(const std::string& bytes) {
  if (bytes.size() < 9 || bytes.back() != '\n') return false;
  size_t lines = 0;
  for (char c : bytes) lines += c == '\n';
  return Counted(unsigned(lines - 1)) == bytes.substr(0, 9);
}

int CheckFile(const std::string& file) {
  std::string bytes;
  if (!Recover(file)) return 1;
  if (!ReadAll(file, &bytes)) return 3;
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  return WellFormed(bytes) ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string command = argc > 2 ? argv[1] : "";
  if (command == "check") return CheckFile(argv[2]);
  if (argc != 4) return 64;
  if (command == "unsafe") way = Way::Unsafe;
  if (command == "careless") way = Way::Careless;
  if (command != "apply" && way == Way::Safe) return 64;
  return Apply(argv[2], argv[3]);
}
