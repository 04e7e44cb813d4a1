#include "model/variant_extent.h"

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
  BodyWalk(std::span<const unsigned char> body, std::size_t at) : body_(body), at_(at) {}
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
  std::size_t at_;
};

}  // namespace

storage::BodyExtent MeasureVariantExamples(std::span<const unsigned char> body) {
  BodyWalk walk(body, 0);
  if (!walk.Skip(kCountsSize)) return Beyond();
  const std::int16_t count = walk.Int16At(0);
  if (!storage::StoredCountLoads(count, walk.Int16At(2))) {
    return {Reach::Failed, 0, storage::StreamStatus::StatusReadPastEnd, 0};
  }
  for (std::int16_t i = 0; i < count; ++i) {
    if (!walk.SkipString() || !walk.SkipString()) return Beyond();  // text, marks
  }
  return {Reach::Within, walk.At(), storage::StreamStatus::StatusOk, 0};
}

storage::BodyExtent MeasureVariantBody(std::span<const unsigned char> body) {
  const storage::BodyExtent examples = MeasureVariantExamples(body);
  if (examples.Outcome != Reach::Within) return examples;
  BodyWalk walk(body, examples.Length);
  if (!walk.Skip(kGradedNumberSize) || !walk.SkipString()) return Beyond();
  return {Reach::Within, walk.At(), storage::StreamStatus::StatusOk, 0};
}

}  // namespace kelvor::model
