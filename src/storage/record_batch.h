// Records of a library held in memory on their way into a packed copy: a
// run of entries in key order, read in the order their records lie in the
// file, neighbours together in one read, so that a copy in key order reads
// each record once and moves through the file in few requests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "storage/library_index.h"
#include "storage/object_stream.h"

namespace kelvor::storage {

class RecordBatch {
 public:
  RecordBatch();

  // The bytes the records of one batch take at the most (a record longer
  // than that is never held), and the most one read request takes.
  static constexpr std::size_t kBatchBytes = 1 << 20;
  static constexpr std::size_t kSpanBytes = 32768;

  // Takes the entries from `first` on, in key order, while their records
  // fit, and gives the position after the last taken: `first` when the
  // record at `first` alone is too long to be held.
  std::int16_t Take(const LibraryIndex& index, std::int16_t first);
  // Reads the records taken from the library at `base` on `from`; false
  // when a read failed (the stream says why).
  bool Read(ObjectStream& from, std::int32_t base);
  // The bytes of the first `count` records taken, back to back in key
  // order, and the record of the n-th entry taken (from 0).
  std::span<const unsigned char> Records(std::size_t count) const;
  std::span<const unsigned char> Record(std::size_t n) const;

 private:
  struct Held {
    std::int32_t Position = 0;  // in the library
    std::int32_t Size = 0;
    std::size_t At = 0;  // in bytes_
  };
  // The records from order_[first] on that one read takes with it: they
  // lie close enough behind each other; gives the end of the run and the
  // end of its bytes in the library.
  std::size_t RunFrom(std::size_t first, std::int64_t* end) const;
  bool ReadRun(ObjectStream& from, std::int32_t base, std::size_t first, std::size_t last,
               std::int64_t end);
  // `count` bytes from the stream's position.
  static bool ReadInto(ObjectStream& from, unsigned char* destination, std::size_t count);

  std::vector<Held> held_;          // key order
  std::vector<std::size_t> order_;  // indices into held_ by position
  // The records, key order, and one read: allocated once, at their most.
  std::unique_ptr<unsigned char[]> bytes_;
  std::unique_ptr<unsigned char[]> span_;
};

}  // namespace kelvor::storage
