// The least I/O an add into a new library does, as one whole process and
// nothing else: a small journal written and synced first (and the
// directory after creating it), the source text read in 1 MiB reads, the
// library's bytes written in 1 MiB writes with each MiB's writeback
// started at once, the library synced, the journal removed and the
// directory synced again. The bytes written are the source's own, over
// and over up to the library's size: what they are costs nothing.
//
// Usage: io_floor SOURCE LIBRARY LIBRARY_SIZE
// A benchmark's yardstick (bench/compare.py), not part of the program.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kMiB = 1 << 20;
constexpr std::size_t kJournalSize = 512;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "io_floor: %s: %s\n", what, std::strerror(errno));
  std::exit(1);
}

void WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t put = write(fd, data, size);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) Fail("write");
    data += put;
    size -= static_cast<std::size_t>(put);
  }
}

void SyncDirectory(const std::string& directory) {
  int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0 || fsync(fd) != 0) Fail("directory sync");
  close(fd);
}

std::string DirectoryOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash + 1);
}

void WriteJournal(const std::string& name, const std::string& directory) {
  int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) Fail("journal");
  std::vector<char> header(kJournalSize, 0);
  WriteAll(fd, header.data(), header.size());
  if (fdatasync(fd) != 0) Fail("journal sync");
  close(fd);
  SyncDirectory(directory);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: io_floor SOURCE LIBRARY LIBRARY_SIZE\n");
    return 2;
  }
  const std::string library = argv[2];
  const std::string journal = library + "-journal";
  const std::string directory = DirectoryOf(library);
  std::size_t left = std::strtoull(argv[3], nullptr, 10);
  WriteJournal(journal, directory);
  int in = open(argv[1], O_RDONLY);
  int out = open(library.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (in < 0 || out < 0) Fail("open");
  std::vector<char> block(kMiB);
  std::size_t have = 0;  // bytes of the last source read still to write
  off_t written = 0;
  while (left > 0) {
    ssize_t got = read(in, block.data(), block.size());
    if (got < 0) Fail("read");
    if (got > 0) have = static_cast<std::size_t>(got);
    if (have == 0) break;  // an empty source
    std::size_t n = have < left ? have : left;
    WriteAll(out, block.data(), n);
    if (sync_file_range(out, written, static_cast<off_t>(n), SYNC_FILE_RANGE_WRITE) != 0) {
      Fail("sync_file_range");
    }
    written += static_cast<off_t>(n);
    left -= n;
  }
  if (fdatasync(out) != 0) Fail("library sync");
  close(out);
  close(in);
  if (unlink(journal.c_str()) != 0) Fail("journal removal");
  SyncDirectory(directory);
  return 0;
}
