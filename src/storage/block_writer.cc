#include "storage/block_writer.h"

#include <algorithm>
#include <cstring>

namespace kelvor::storage {
namespace {

// A block goes to the file in one request (BufferedFileStream::Write).
constexpr std::size_t kBlockSize = 1 << 20;

}  // namespace

BlockWriter::BlockWriter(ObjectStream& stream)
    : stream_(stream), block_(std::make_unique_for_overwrite<unsigned char[]>(kBlockSize)) {}

void BlockWriter::Put(const void* bytes, std::size_t count) {
  if (kBlockSize - end_ < count) Finish();
  std::memcpy(block_.get() + end_, bytes, count);
  end_ += count;
}

void BlockWriter::Finish() {
  if (end_ > 0) stream_.Write(block_.get(), end_);
  end_ = 0;
}

}  // namespace kelvor::storage
