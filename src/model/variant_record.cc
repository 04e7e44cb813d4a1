/*
 * Builds a variant's stored bytes in one reused buffer. Begin writes the head, each added example
 * goes in at examples_end_, and Bytes fills in the counts and appends graded flag, number and
 * note. That tail lies beyond examples_end_, so the next example overwrites it and adding can go
 * on after Bytes. MakeVariant reads the examples back out of the same buffer.
 */
#include "model/variant_record.h"

#include <algorithm>
#include <cstring>

#include "storage/coding.h"
#include "storage/collection.h"
#include "storage/object_stream.h"

namespace kelvor::model {
namespace {

// The type id and the collection's count, capacity and growth step.
constexpr std::size_t kHeadSize = 8;
constexpr std::size_t kCountAt = 2;
constexpr std::size_t kCapacityAt = 4;
constexpr std::size_t kGrowthAt = 6;

// The string at *at of a record this class made, moving *at past it.
std::string_view TakeString(std::string_view bytes, std::size_t* at) {
  // Through unsigned char, or a length above 127 could turn negative where char is signed.
  const std::size_t length = static_cast<unsigned char>(bytes[*at]);
  const std::string_view text = bytes.substr(*at + 1, length);
  *at += 1 + length;
  return text;
}

// Out of line, so that the copy is the library's, quick for short texts,
// rather than an inline one of the compiler's choosing that is slow to
// start.
[[gnu::noinline]] void CopyText(char* to, std::string_view text) {
  std::memcpy(to, text.data(), text.size());
}

}  // namespace

char* VariantRecord::Room(std::size_t count) {
  // Doubling keeps appends cheap: 8 bytes in use and 4 wanted give 16. Resizing may move the
  // buffer, so an earlier pointer from Room must not be used afterwards.
  if (bytes_.size() - end_ < count) bytes_.resize(std::max(end_ + count, 2 * bytes_.size()));
  char* at = bytes_.data() + end_;
  end_ += count;
  return at;
}

void VariantRecord::PutString(std::string_view text) {
  // The length has to fit the single byte ahead of the text.
  text = text.substr(0, storage::kMaxStringLength);
  char* at = Room(1 + text.size());
  *at = static_cast<char>(text.size());
  CopyText(at + 1, text);
}

void VariantRecord::Begin(std::string_view note, std::uint16_t number, std::uint8_t graded) {
  end_ = 0;
  char* head = Room(kHeadSize);
  storage::EncodeFixed16(head, VariantTypeId);
  // Count and capacity are left for Bytes, since they change with each example.
  storage::EncodeFixed16(head + kGrowthAt, static_cast<std::uint16_t>(kExampleGrowth));
  examples_end_ = end_;
  note_.assign(note.substr(0, storage::kMaxStringLength));
  count_ = 0;
  capacity_ = kExampleCapacity;
  number_ = number;
  graded_ = graded;
}

// The room grows as a collection's does (storage/collection.h).
void VariantRecord::CountExample() {
  if (count_ == capacity_) {
    // Capacity goes 10, 15, 20 and so on up to MaxItems; there the clamp adds nothing, and the
    // equality below means full.
    capacity_ =
        static_cast<std::int16_t>(std::clamp(count_ + kExampleGrowth, 0, int{storage::MaxItems}));
    if (count_ == capacity_)
      storage::StopOnCollectionError(storage::CollectionError::CollectionFull);
  }
  ++count_;
}

void VariantRecord::AddExample(std::string_view text, std::string_view marks) {
  CountExample();
  end_ = examples_end_;
  PutString(text);
  PutString(marks);
  examples_end_ = end_;
}

// A string of 256 characters would get length byte 0 and break the record, hence the caller's
// promise.
void VariantRecord::AddShortExample(std::string_view text, std::string_view marks) {
  CountExample();
  end_ = examples_end_;
  char* at = Room(2 + text.size() + marks.size());
  at[0] = static_cast<char>(text.size());
  std::memcpy(at + 1, text.data(), text.size());
  at += 1 + text.size();
  at[0] = static_cast<char>(marks.size());
  std::memcpy(at + 1, marks.data(), marks.size());
  examples_end_ = end_;
}

std::string_view VariantRecord::Bytes() {
  // Starting from the examples' end makes a second call give the same bytes.
  end_ = examples_end_;
  storage::EncodeFixed16(bytes_.data() + kCountAt, static_cast<std::uint16_t>(count_));
  storage::EncodeFixed16(bytes_.data() + kCapacityAt, static_cast<std::uint16_t>(capacity_));
  char* row = Room(3);
  row[0] = static_cast<char>(graded_);
  storage::EncodeFixed16(row + 1, number_);
  PutString(note_);
  return std::string_view(bytes_.data(), end_);
}

std::unique_ptr<Variant> VariantRecord::MakeVariant() const {
  auto variant = std::make_unique<Variant>(note_, number_, graded_);
  const std::string_view examples = std::string_view(bytes_).substr(0, examples_end_);
  std::size_t at = kHeadSize;
  for (std::int16_t i = 0; i < count_; ++i) {
    // Taken in a statement of its own because the order in which arguments are evaluated is not
    // fixed, and text comes before marks.
    const std::string_view text = TakeString(examples, &at);
    variant->AddExample(text, TakeString(examples, &at));
  }
  return variant;
}

}  // namespace kelvor::model
