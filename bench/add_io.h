// The I/O that every add into a new library does, shared by the two
// yardsticks of the whole-process comparison (io_floor.cc, lean_add.cc):
// the journal written and synced with its directory, and the library's
// bytes written with their writeback started at once. Header only, so
// that each stays one standalone program.
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace add_io {

inline constexpr std::size_t kMiB = 1 << 20;
inline constexpr std::size_t kJournalSize = 512;

[[noreturn]] inline void Fail(const char* what) {
  std::fprintf(stderr, "%s: %s: %s\n", program_invocation_short_name, what, std::strerror(errno));
  std::exit(1);
}

inline void WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t put = write(fd, data, size);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) Fail("write");
    data += put;
    size -= static_cast<std::size_t>(put);
  }
}

// Writes `size` bytes that go at `offset` of the file and starts their
// writeback at once.
inline void WriteStarted(int fd, const char* data, std::size_t size, off_t offset) {
  WriteAll(fd, data, size);
  if (sync_file_range(fd, offset, static_cast<off_t>(size), SYNC_FILE_RANGE_WRITE) != 0) {
    Fail("sync_file_range");
  }
}

inline void SyncDirectory(const std::string& directory) {
  int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0 || fsync(fd) != 0) Fail("directory sync");
  close(fd);
}

inline std::string DirectoryOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash + 1);
}

inline void WriteJournal(const std::string& name, const std::string& directory) {
  int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) Fail("journal");
  std::vector<char> header(kJournalSize, 0);
  WriteAll(fd, header.data(), header.size());
  if (fdatasync(fd) != 0) Fail("journal sync");
  close(fd);
  SyncDirectory(directory);
}

// The library synced, the journal removed and the directory synced.
inline void EndAdd(int library, const std::string& journal, const std::string& directory) {
  if (fdatasync(library) != 0) Fail("library sync");
  close(library);
  if (unlink(journal.c_str()) != 0) Fail("journal removal");
  SyncDirectory(directory);
}

}  // namespace add_io
