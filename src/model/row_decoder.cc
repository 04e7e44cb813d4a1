/*
 * Reads a variant's graded flag, number and note straight from memory, using the measured extent
 * of the examples to find where those fields start.
 */
#include "model/row_decoder.h"

#include <span>

#include "model/variant.h"
#include "model/variant_extent.h"
#include "storage/coding.h"

namespace kelvor::model {
namespace {

constexpr std::size_t kTypeIdSize = 2;
// Type id, example count, capacity and growth step.
constexpr std::size_t kCountsSize = 8;
// Graded, number and the note's length byte.
constexpr std::size_t kRowFieldsSize = 4;

std::uint8_t ByteAt(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint8_t>(bytes[at]);
}

std::span<const unsigned char> BodyOf(std::string_view record) {
  return {reinterpret_cast<const unsigned char*>(record.data()) + kTypeIdSize,
          record.size() - kTypeIdSize};
}

}  // namespace

RowDecode DecodeRow(std::string_view record, RowView* row) {
  // Must come first: BodyOf subtracts the type id's size, which would wrap round on a shorter
  // record.
  if (record.size() < kCountsSize) return RowDecode::OutOfBytes;
  if (storage::DecodeFixed16(record.data()) != VariantTypeId) return RowDecode::Doubt;
  const storage::BodyExtent examples = MeasureVariantExamples(BodyOf(record));
  if (examples.Outcome == storage::BodyExtent::Reach::Failed) return RowDecode::Doubt;
  if (examples.Outcome == storage::BodyExtent::Reach::Beyond) return RowDecode::OutOfBytes;
  const std::size_t at = kTypeIdSize + examples.Length;
  // The measured examples lie within the record, so this subtraction cannot wrap. In a 28-byte
  // record with 20 bytes of examples, `at` is 22 and 6 bytes remain: 4 of fields and a 2-byte
  // note.
  if (record.size() - at < kRowFieldsSize) return RowDecode::OutOfBytes;
  const std::size_t note_length = ByteAt(record, at + 3);
  if (record.size() - at - kRowFieldsSize < note_length) return RowDecode::OutOfBytes;
  // Set only once every check has passed, so any other result leaves `row` as it was.
  row->Graded = ByteAt(record, at);
  row->Number = storage::DecodeFixed16(record.data() + at + 1);
  row->Note = record.substr(at + kRowFieldsSize, note_length);
  return RowDecode::Done;
}

}  // namespace kelvor::model
