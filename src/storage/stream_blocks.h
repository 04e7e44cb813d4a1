// Stored forms read and written through a stream in large blocks, so that
// a long run of small fields (the entries of an index) costs a handful of
// stream transfers instead of several per field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "storage/object_stream.h"

namespace kelvor::storage {

// The most a single piece taken or put may hold.
inline constexpr std::size_t kLongestPiece = 4096;

// Reads the bytes from the stream's position on, of which the file holds
// `available`, a block at a time.
class BlockReader {
 public:
  BlockReader(ObjectStream& stream, std::int64_t available);

  // The next `count` bytes (at most kLongestPiece), valid until the next
  // Take; nullptr when the file ends before them (the stream is then in
  // error, as for a read past the end) or the stream fails.
  const unsigned char* Take(std::size_t count) {
    if (end_ - at_ < count && !Refill(count)) return nullptr;
    const unsigned char* piece = block_.get() + at_;
    at_ += count;
    return piece;
  }

 private:
  bool Refill(std::size_t count);

  ObjectStream& stream_;
  std::int64_t unread_;  // bytes of the file not yet read into the block
  std::unique_ptr<unsigned char[]> block_;
  std::size_t at_ = 0;
  std::size_t end_ = 0;
};

// Gathers small pieces and writes them to the stream a block at a time;
// what is left goes out at Finish.
class BlockWriter {
 public:
  explicit BlockWriter(ObjectStream& stream);

  // `count` is at most kLongestPiece.
  void Put(const void* bytes, std::size_t count);
  void Finish();

 private:
  ObjectStream& stream_;
  std::unique_ptr<unsigned char[]> block_;
  std::size_t end_ = 0;
};

}  // namespace kelvor::storage
