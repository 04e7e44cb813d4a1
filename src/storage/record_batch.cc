/*
 * Reads records in file order and lays them out in key order. Take comes first and fixes each
 * record's place in bytes_; Read then sorts indices by position, splits them into runs and fills
 * those places. Record and Records give views into the buffer, which mean something only after
 * Read gave true and until the batch is filled again.
 */
#include "storage/record_batch.h"

#include <algorithm>
#include <cstring>
#include <numeric>

namespace kelvor::storage {
namespace {

// Bytes between two records that one read takes along rather than making
// a request of its own for the second.
constexpr std::int64_t kGapBytes = 4096;

}  // namespace

// Neither buffer is initialised; their contents mean nothing until a read fills them.
RecordBatch::RecordBatch()
    : bytes_(std::make_unique_for_overwrite<unsigned char[]>(kBatchBytes)),
      span_(std::make_unique_for_overwrite<unsigned char[]>(kSpanBytes)) {}

std::int16_t RecordBatch::Take(const LibraryIndex& index, std::int16_t first) {
  held_.clear();
  std::size_t total = 0;
  std::int16_t next = first;
  for (; next < index.Count(); ++next) {
    const std::int32_t position = index.PositionAt(next);
    const std::int32_t stored_size = index.SizeAt(next);
    const auto size = static_cast<std::size_t>(stored_size);
    // Records of 255 bytes stop after 4112 of them: they take 1048560 bytes, and the 16 left hold
    // no other.
    if (total + size > kBatchBytes) break;
    held_.push_back({position, stored_size, total});
    total += size;
  }
  return next;
}

bool RecordBatch::Read(ObjectStream& from, std::int32_t base) {
  order_.resize(held_.size());
  std::iota(order_.begin(), order_.end(), std::size_t{0});
  // Only the indices are sorted; held_ stays in key order, which the views depend on.
  std::stable_sort(order_.begin(), order_.end(), [this](std::size_t a, std::size_t b) {
    return held_[a].Position < held_[b].Position;
  });
  for (std::size_t first = 0; first < order_.size();) {
    std::int64_t end = 0;
    const std::size_t last = RunFrom(first, &end);
    if (!ReadRun(from, base, first, last, end)) return false;
    first = last;
  }
  return true;
}

std::span<const unsigned char> RecordBatch::Record(std::size_t n) const {
  return {bytes_.get() + held_[n].At, static_cast<std::size_t>(held_[n].Size)};
}

std::span<const unsigned char> RecordBatch::Records(std::size_t count) const {
  if (count == 0) return {};
  const Held& last = held_[count - 1];
  return {bytes_.get(), last.At + static_cast<std::size_t>(last.Size)};
}

std::size_t RecordBatch::RunFrom(std::size_t first, std::int64_t* end) const {
  const Held& start = held_[order_[first]];
  *end = std::int64_t{start.Position} + start.Size;
  // The first record is in the run whatever its size, so each run moves Read forward.
  std::size_t next = first + 1;
  for (; next < order_.size(); ++next) {
    const Held& held = held_[order_[next]];
    // The maximum keeps the end from moving back when a record lies inside the bytes already
    // covered. With the end at 150, a record at 4246 still joins, its gap being 4096; one at 4247
    // starts a new run.
    const std::int64_t reach = std::max(*end, std::int64_t{held.Position} + held.Size);
    if (held.Position - *end > kGapBytes || reach - start.Position > std::int64_t{kSpanBytes}) {
      break;
    }
    *end = reach;
  }
  return next;
}

// One record goes straight to its place; the records of a longer run are
// read together, then each moved to its own.
bool RecordBatch::ReadRun(ObjectStream& from, std::int32_t base, std::size_t first,
                          std::size_t last, std::int64_t end) {
  const Held& head = held_[order_[first]];
  from.Seek(base + head.Position);
  // A lone record may be longer than span_, so it must not pass through it.
  if (last == first + 1) {
    return ReadInto(from, bytes_.get() + head.At, static_cast<std::size_t>(head.Size));
  }
  if (!ReadInto(from, span_.get(), static_cast<std::size_t>(end - head.Position))) return false;
  for (std::size_t n = first; n < last; ++n) {
    const Held& held = held_[order_[n]];
    // The run is sorted by position, so the head lies lowest and the offset is never negative.
    std::memcpy(bytes_.get() + held.At, span_.get() + (held.Position - head.Position),
                static_cast<std::size_t>(held.Size));
  }
  return true;
}

bool RecordBatch::ReadInto(ObjectStream& from, unsigned char* destination, std::size_t count) {
  from.Read(destination, count);
  // An error already on the stream counts as a failure too.
  return from.Status() == StreamStatus::StatusOk;
}

}  // namespace kelvor::storage
