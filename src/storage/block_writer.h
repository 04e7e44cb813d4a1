// Stored forms written through a stream in large blocks, so that a long
// run of small fields (the entries of an index) costs a handful of stream
// transfers instead of several per field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "storage/object_stream.h"

namespace kelvor::storage {

// The most a single piece put may hold.
inline constexpr std::size_t kLongestPiece = 4096;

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
