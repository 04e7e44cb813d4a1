#include "model/row_decoder.h"

#include <algorithm>

#include "model/variant.h"
#include "storage/coding.h"

namespace kelvor::model {
namespace {

// A reading place in the bytes; a read beyond them fails and stays failed.
class Cursor {
 public:
  explicit Cursor(std::string_view bytes) : bytes_(bytes) {}

  bool Failed() const { return failed_; }
  std::uint8_t Byte() {
    const std::string_view b = Take(1);
    return b.empty() ? 0 : static_cast<std::uint8_t>(b[0]);
  }
  std::uint16_t Uint16() {
    const std::string_view b = Take(2);
    return b.empty() ? 0 : storage::DecodeFixed16(b.data());
  }
  // A length-prefixed string's characters.
  std::string_view String() { return Take(Byte()); }

 private:
  std::string_view Take(std::size_t count) {
    if (failed_ || count > bytes_.size() - at_) return failed_ = true, std::string_view();
    const std::string_view taken = bytes_.substr(at_, count);
    at_ += count;
    return taken;
  }

  std::string_view bytes_;
  std::size_t at_ = 0;
  bool failed_ = false;
};

// The counts as the collection loads them: a count the capacity (clamped
// to what a collection holds) cannot take fails the stream reader.
bool CountsLoad(std::int16_t count, std::int16_t capacity) {
  return count >= 0 && count <= std::clamp(capacity, std::int16_t{0}, storage::MaxItems);
}

}  // namespace

RowFields DecodeRow(std::string_view record) {
  Cursor in(record);
  RowFields row;
  const std::uint16_t type_id = in.Uint16();
  const auto count = static_cast<std::int16_t>(in.Uint16());
  const auto capacity = static_cast<std::int16_t>(in.Uint16());
  in.Uint16();  // the growth step
  if (in.Failed()) {
    row.Result = RowDecode::OutOfBytes;
    return row;
  }
  if (type_id != VariantTypeId || !CountsLoad(count, capacity)) return row;
  for (std::int16_t i = 0; i < count && !in.Failed(); ++i) {
    in.String();  // the text
    in.String();  // the marks
  }
  row.Graded = in.Byte();
  row.Number = in.Uint16();
  row.Note = in.String();
  row.Result = in.Failed() ? RowDecode::OutOfBytes : RowDecode::Done;
  return row;
}

}  // namespace kelvor::model
