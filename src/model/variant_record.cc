#include "model/variant_record.h"

#include <algorithm>

#include "storage/coding.h"
#include "storage/collection.h"
#include "storage/object_stream.h"

namespace kelvor::model {
namespace {

// The type id and the collection's count, capacity and growth step.
constexpr std::size_t kHeadSize = 8;
constexpr std::size_t kCountAt = 2;
constexpr std::size_t kCapacityAt = 4;

void AppendString(std::string* bytes, std::string_view text) {
  text = text.substr(0, storage::kMaxStringLength);
  bytes->push_back(static_cast<char>(text.size()));
  bytes->append(text);
}

void Put16(std::string* bytes, std::size_t at, std::uint16_t value) {
  storage::EncodeFixed16(bytes->data() + at, value);
}

// The string at *at of a record this class made, moving *at past it.
std::string_view TakeString(std::string_view bytes, std::size_t* at) {
  const std::size_t length = static_cast<unsigned char>(bytes[*at]);
  const std::string_view text = bytes.substr(*at + 1, length);
  *at += 1 + length;
  return text;
}

}  // namespace

void VariantRecord::Begin(std::string_view note, std::uint16_t number, std::uint8_t graded) {
  bytes_.assign(kHeadSize, '\0');
  Put16(&bytes_, 0, VariantTypeId);
  Put16(&bytes_, kHeadSize - 2, static_cast<std::uint16_t>(kExampleGrowth));
  examples_end_ = kHeadSize;
  note_.assign(note.substr(0, storage::kMaxStringLength));
  count_ = 0;
  capacity_ = kExampleCapacity;
  number_ = number;
  graded_ = graded;
}

// The room grows as a collection's does (storage/collection.h).
void VariantRecord::AddExample(std::string_view text, std::string_view marks) {
  if (count_ == capacity_) {
    capacity_ =
        static_cast<std::int16_t>(std::clamp(count_ + kExampleGrowth, 0, int{storage::MaxItems}));
    if (count_ == capacity_)
      storage::StopOnCollectionError(storage::CollectionError::CollectionFull);
  }
  bytes_.resize(examples_end_);
  AppendString(&bytes_, text);
  AppendString(&bytes_, marks);
  examples_end_ = bytes_.size();
  ++count_;
}

std::string_view VariantRecord::Bytes() {
  bytes_.resize(examples_end_);
  Put16(&bytes_, kCountAt, static_cast<std::uint16_t>(count_));
  Put16(&bytes_, kCapacityAt, static_cast<std::uint16_t>(capacity_));
  bytes_.push_back(static_cast<char>(graded_));
  bytes_.append(2, '\0');
  Put16(&bytes_, bytes_.size() - 2, number_);
  AppendString(&bytes_, note_);
  return bytes_;
}

std::unique_ptr<Variant> VariantRecord::MakeVariant() const {
  auto variant = std::make_unique<Variant>(note_, number_, graded_);
  const std::string_view examples = std::string_view(bytes_).substr(0, examples_end_);
  std::size_t at = kHeadSize;
  for (std::int16_t i = 0; i < count_; ++i) {
    const std::string_view text = TakeString(examples, &at);
    variant->AddExample(text, TakeString(examples, &at));
  }
  return variant;
}

}  // namespace kelvor::model
