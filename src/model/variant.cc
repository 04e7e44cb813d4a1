#include "model/variant.h"

#include <algorithm>
#include <array>
#include <limits>
#include <typeinfo>

#include "model/variant_extent.h"
#include "textutil/strings.h"

namespace kelvor::model {
namespace {

constexpr std::string_view kKeyPrefix = "Var";
constexpr char kGradedSign = '+';
constexpr char kUngradedSign = '-';

std::unique_ptr<storage::Storable> LoadVariant(storage::ObjectStream& stream) {
  return std::make_unique<Variant>(stream);
}

void StoreVariant(const storage::Storable& object, storage::ObjectStream& stream) {
  static_cast<const Variant&>(object).Store(stream);
}

std::string Cut(std::string_view text) {
  return std::string(text.substr(0, textutil::kMaxText));
}

// Moves over a stored string as reading it would, failing where reading it
// would: a string that runs past the end fails at the next read, and
// there always is one (the row's fields follow the examples).
void SkipString(storage::ObjectStream& stream) {
  const std::uint8_t length = stream.ReadByte();
  if (length == 0 || stream.Status() != storage::StreamStatus::StatusOk) return;
  const std::int32_t at = stream.Position();
  // Beyond the reach of a position is beyond the end of any library.
  if (at > std::numeric_limits<std::int32_t>::max() - length) {
    return stream.Error(storage::StreamStatus::StatusReadPastEnd, 0);
  }
  stream.Seek(at + length);
}

// The examples, passed over: the counts as the collection reads them, then
// both strings of each example.
bool SkipExamples(storage::ObjectStream& stream) {
  const std::int16_t count = stream.ReadInt16();
  const std::int16_t capacity = stream.ReadInt16();
  stream.ReadInt16();  // the growth step
  if (!storage::StoredCountLoads(count, capacity)) {
    stream.Error(storage::StreamStatus::StatusReadPastEnd, 0);
    return false;
  }
  for (std::int16_t i = 0; i < count && stream.Status() == storage::StreamStatus::StatusOk; ++i) {
    SkipString(stream);  // the text
    SkipString(stream);  // the marks
  }
  return stream.Status() == storage::StreamStatus::StatusOk;
}

std::optional<VariantRow> RowOf(const Variant* variant) {
  if (variant == nullptr) return std::nullopt;
  return VariantRow{variant->Number(), variant->Graded(), variant->Note()};
}

}  // namespace

std::string VariantKey(std::uint16_t number) {
  return VariantKey(std::to_string(number));
}

std::string VariantKey(std::string_view number_text) {
  return Cut(std::string(kKeyPrefix) + std::string(number_text));
}

char GradeSign(std::uint8_t graded) {
  return graded != 0 ? kGradedSign : kUngradedSign;
}

std::optional<std::uint8_t> GradedOfSign(char sign) {
  if (sign == kGradedSign) return 1;
  if (sign == kUngradedSign) return 0;
  return std::nullopt;
}

Variant::Variant(std::string_view note, std::uint16_t number, std::uint8_t graded)
    : Collection(kExampleCapacity, kExampleGrowth),
      note_(Cut(note)),
      graded_(graded),
      number_(number) {}

Variant::Variant(storage::ObjectStream& stream) : Collection(0, 0) {
  LoadCollection(stream);
  graded_ = stream.ReadByte();
  number_ = stream.ReadUint16();
  note_ = stream.ReadString();
}

void Variant::AddExample(std::string_view text, std::string_view marks) {
  auto example = std::make_unique<Example>();
  example->Text.assign(text.substr(0, textutil::kMaxText));
  example->Marks.assign(marks.substr(0, textutil::kMaxText));
  Insert(std::move(example));
}

std::unique_ptr<Example> Variant::ReadItem(storage::ObjectStream& stream) {
  auto example = std::make_unique<Example>();
  example->Text = stream.ReadString();
  example->Marks = stream.ReadString();
  return example;
}

// Both strings in the form WriteString gives them, handed to the stream in
// one piece: an example is written once per variant stored.
void Variant::WriteItem(storage::ObjectStream& stream, const Example& example) const {
  std::array<char, 2 * (1 + storage::kMaxStringLength)> bytes;
  std::size_t length = 0;
  for (std::string_view text : {std::string_view(example.Text), std::string_view(example.Marks)}) {
    text = text.substr(0, storage::kMaxStringLength);
    bytes[length++] = static_cast<char>(text.size());
    std::copy(text.begin(), text.end(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
    length += text.size();
  }
  stream.Write(bytes.data(), length);
}

void Variant::Store(storage::ObjectStream& stream) const {
  Collection::Store(stream);
  stream.WriteByte(graded_);
  stream.WriteUint16(number_);
  stream.WriteString(note_);
}

storage::StreamRegistration& VariantRegistration() {
  static storage::StreamRegistration registration{
      VariantTypeId, &typeid(Variant), LoadVariant, StoreVariant, nullptr, MeasureVariantBody};
  return registration;
}

std::unique_ptr<Variant> GetVariant(storage::VariantLibrary& library, std::string_view key) {
  std::unique_ptr<storage::Storable> object = library.Get(key);
  auto* variant = dynamic_cast<Variant*>(object.get());
  if (variant == nullptr) return nullptr;
  object.release();
  return std::unique_ptr<Variant>(variant);
}

std::optional<VariantRow> ReadVariantRow(storage::VariantLibrary& library, std::int16_t position,
                                         bool keys_ascending) {
  const std::int16_t entry = library.EntryOfKeyAt(position, keys_ascending);
  if (entry < 0) return std::nullopt;
  storage::ObjectStream* stream = library.SeekRecord(entry);
  if (stream == nullptr) return std::nullopt;
  const std::uint16_t type_id = stream->ReadUint16();
  if (stream->Status() != storage::StreamStatus::StatusOk) return std::nullopt;
  if (type_id != VariantTypeId || storage::FindStreamType(type_id) != &VariantRegistration()) {
    // A record of another type: what reading it whole makes of it.
    return RowOf(GetVariant(library, library.IndexKey(position)).get());
  }
  if (!SkipExamples(*stream)) return std::nullopt;
  VariantRow row;
  row.Graded = stream->ReadByte();
  row.Number = stream->ReadUint16();
  row.Note = stream->ReadString();
  if (stream->Status() != storage::StreamStatus::StatusOk || !library.RecordEndsHere(entry))
    return std::nullopt;
  return row;
}

}  // namespace kelvor::model
