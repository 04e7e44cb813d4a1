#include "storage/stream_blocks.h"

#include <algorithm>
#include <cstring>

namespace kelvor::storage {
namespace {

// A block fits one stream transfer (a 16-bit count).
constexpr std::size_t kBlockSize = 32768;

}  // namespace

BlockReader::BlockReader(ObjectStream& stream, std::int64_t available)
    : stream_(stream),
      unread_(std::max<std::int64_t>(available, 0)),
      block_(std::make_unique<unsigned char[]>(kBlockSize)) {}

// Keeps the bytes not yet taken and reads behind them as many as the
// block holds and the file has.
bool BlockReader::Refill(std::size_t count) {
  const std::size_t kept = end_ - at_;
  std::memmove(block_.get(), block_.get() + at_, kept);
  at_ = 0;
  end_ = kept;
  const auto wanted = static_cast<std::size_t>(
      std::min<std::int64_t>(unread_, static_cast<std::int64_t>(kBlockSize - kept)));
  if (wanted > 0 && stream_.Status() == StatusOk) {
    stream_.Read(block_.get() + kept, static_cast<std::uint16_t>(wanted));
    unread_ -= static_cast<std::int64_t>(wanted);
    end_ += wanted;
  }
  if (stream_.Status() != StatusOk) return false;
  if (end_ >= count) return true;
  stream_.Error(StatusReadPastEnd, 0);
  return false;
}

BlockWriter::BlockWriter(ObjectStream& stream)
    : stream_(stream), block_(std::make_unique<unsigned char[]>(kBlockSize)) {}

void BlockWriter::Put(const void* bytes, std::size_t count) {
  if (kBlockSize - end_ < count) Finish();
  std::memcpy(block_.get() + end_, bytes, count);
  end_ += count;
}

void BlockWriter::Finish() {
  if (end_ > 0) stream_.Write(block_.get(), static_cast<std::uint16_t>(end_));
  end_ = 0;
}

}  // namespace kelvor::storage
