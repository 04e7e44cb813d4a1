#include "model/row_decoder.h"

#include <algorithm>

#include "model/variant.h"
#include "storage/coding.h"

namespace kelvor::model {
namespace {

// Type id, example count, capacity and growth step.
constexpr std::size_t kCountsSize = 8;
// Graded, number and the note's length byte.
constexpr std::size_t kRowFieldsSize = 4;

// The counts as the collection loads them: a count the capacity (clamped
// to what a collection holds) cannot take fails the stream reader.
bool CountsLoad(std::int16_t count, std::int16_t capacity) {
  return count >= 0 && count <= std::clamp(capacity, std::int16_t{0}, storage::MaxItems);
}

std::uint8_t ByteAt(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint8_t>(bytes[at]);
}

std::int16_t Int16At(std::string_view bytes, std::size_t at) {
  return static_cast<std::int16_t>(storage::DecodeFixed16(bytes.data() + at));
}

// Where the strings of `count` examples that begin at `at` end (their
// length bytes read, their characters passed over), or past the bytes'
// end when they do not all lie within them.
std::size_t PassExamples(std::string_view bytes, std::size_t at, std::int16_t count) {
  const std::size_t size = bytes.size();
  for (std::int32_t strings = 2 * count; strings > 0 && at < size; --strings) {
    at += 1 + std::size_t{ByteAt(bytes, at)};
  }
  return at;
}

}  // namespace

RowFields DecodeRow(std::string_view record) {
  RowFields row;
  row.Result = RowDecode::OutOfBytes;
  if (record.size() < kCountsSize) return row;
  const std::int16_t count = Int16At(record, 2);
  if (storage::DecodeFixed16(record.data()) != VariantTypeId ||
      !CountsLoad(count, Int16At(record, 4))) {
    row.Result = RowDecode::Doubt;
    return row;
  }
  const std::size_t at = PassExamples(record, kCountsSize, count);
  if (at > record.size() || record.size() - at < kRowFieldsSize) return row;
  const std::size_t note_length = ByteAt(record, at + 3);
  if (record.size() - at - kRowFieldsSize < note_length) return row;
  row.Graded = ByteAt(record, at);
  row.Number = static_cast<std::uint16_t>(Int16At(record, at + 1));
  row.Note = record.substr(at + kRowFieldsSize, note_length);
  row.Result = RowDecode::Done;
  return row;
}

}  // namespace kelvor::model
