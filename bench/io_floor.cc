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

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "add_io.h"

using namespace add_io;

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
    WriteStarted(out, block.data(), n, written);
    written += static_cast<off_t>(n);
    left -= n;
  }
  close(in);
  EndAdd(out, journal, directory);
  return 0;
}
