/*
 * Keeps one window of a file in memory: block_ holds held_ valid bytes that start at file offset
 * start_. From answers out of that window when it can and otherwise refills it at the asked
 * offset; CopyTo goes through From, so it moves the same window.
 */
#include "storage/file_blocks.h"

#include <algorithm>
#include <cstring>

namespace kelvor::storage {

std::size_t BytesSource::ReadAt(void* destination, std::size_t count, std::int64_t at) const {
  if (at < 0 || at >= Size()) return 0;
  const std::size_t got = std::min(count, bytes_.size() - static_cast<std::size_t>(at));
  std::memcpy(destination, bytes_.data() + at, got);
  return got;
}

std::span<const unsigned char> FileBlocks::Held(std::int64_t at) const {
  if (at < start_ || at - start_ > static_cast<std::int64_t>(held_)) return {};
  const auto skip = static_cast<std::size_t>(at - start_);
  return std::span(block_.data() + skip, held_ - skip);
}

std::span<const unsigned char> FileBlocks::From(std::int64_t at, std::size_t count) {
  if (at < 0 || at >= size_) return {};
  const auto rest = static_cast<std::size_t>(size_ - at);
  const std::span<const unsigned char> held = Held(at);
  // Near the end fewer than `count` will do: at 997 of 1000 bytes, asking for 100, three held
  // bytes suffice.
  if (held.size() >= std::min(count, rest)) return held;
  const std::size_t want = std::min(std::max(count, kBlockSize), rest);
  // The block only grows, so held_, not its size, bounds the valid bytes.
  if (block_.size() < want) block_.resize(want);
  start_ = at;
  held_ = source_.ReadAt(block_.data(), want, at);
  return Held(at);
}

void FileBlocks::CopyTo(std::int64_t at, std::int64_t count, ByteSink& sink) {
  while (count > 0) {
    const auto piece = static_cast<std::size_t>(std::min<std::int64_t>(count, kBlockSize));
    const std::span<const unsigned char> bytes = From(at, piece);
    // At the end, or when the source gives nothing, the sink is left with fewer than `count`
    // bytes.
    if (bytes.empty()) return;
    // From may give more than was asked for.
    const std::size_t put = std::min(bytes.size(), piece);
    sink.Put(bytes.first(put));
    at += static_cast<std::int64_t>(put);
    count -= static_cast<std::int64_t>(put);
  }
}

}  // namespace kelvor::storage
