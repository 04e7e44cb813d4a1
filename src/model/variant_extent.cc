#include "model/variant_extent.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "storage/coding.h"
#include "storage/collection.h"

namespace kelvor::model {
namespace {

using Reach = storage::BodyExtent::Reach;

constexpr std::size_t kCountsSize = 6;        // Count, Capacity, GrowBy
constexpr std::size_t kGradedNumberSize = 3;  // Graded, Number

storage::BodyExtent Beyond() {
  return {};
}

// A walk over the body: `at` is where the next field starts, and reading
// runs past the bytes given as soon as a field would start at their end.
class BodyWalk {
 public:
  explicit BodyWalk(std::span<const unsigned char> body) : body_(body) {}
  bool Skip(std::size_t count) {
    at_ += count;
    return at_ <= body_.size();
  }
  // A string: its length byte, then as many bytes.
  bool SkipString() { return at_ < body_.size() && Skip(1 + std::size_t{body_[at_]}); }
  std::int16_t Int16At(std::size_t at) const {
    return static_cast<std::int16_t>(storage::DecodeFixed16(body_.data() + at));
  }
  std::size_t At() const { return at_; }

 private:
  std::span<const unsigned char> body_;
  std::size_t at_ = 0;
};

// The collection takes no more items than its capacity, cut to 0 ..
// MaxItems, holds.
bool CountRefused(std::int16_t count, std::int16_t capacity) {
  return count < 0 || count > std::clamp(capacity, std::int16_t{0}, storage::MaxItems);
}

}  // namespace

storage::BodyExtent MeasureVariantBody(std::span<const unsigned char> body) {
  BodyWalk walk(body);
  if (!walk.Skip(kCountsSize)) return Beyond();
  const std::int16_t count = walk.Int16At(0);
  if (CountRefused(count, walk.Int16At(2))) {
    return {Reach::Failed, 0, storage::StatusReadPastEnd, 0};
  }
  for (std::int16_t i = 0; i < count; ++i) {
    if (!walk.SkipString() || !walk.SkipString()) return Beyond();  // text, marks
  }
  if (!walk.Skip(kGradedNumberSize) || !walk.SkipString()) return Beyond();
  return {Reach::Within, walk.At(), storage::StatusOk, 0};
}

}  // namespace kelvor::model
