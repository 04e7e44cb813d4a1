#include "model/variant.h"

#include <typeinfo>

#include "textutil/strings.h"

namespace kelvor::model {
namespace {

constexpr std::string_view kKeyPrefix = "Var";
constexpr char kGradedSign = '+';
constexpr char kUngradedSign = '-';
constexpr std::int16_t kInitialCapacity = 10;
constexpr std::int16_t kGrowBy = 5;

std::unique_ptr<storage::Storable> LoadVariant(storage::ObjectStream& stream) {
  return std::make_unique<Variant>(stream);
}

void StoreVariant(const storage::Storable& object, storage::ObjectStream& stream) {
  static_cast<const Variant&>(object).Store(stream);
}

std::string Cut(std::string_view text) {
  return std::string(text.substr(0, textutil::kMaxText));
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
    : Collection(kInitialCapacity, kGrowBy), note_(Cut(note)), graded_(graded), number_(number) {}

Variant::Variant(storage::ObjectStream& stream) : Collection(0, 0) {
  LoadCollection(stream);
  graded_ = stream.ReadByte();
  number_ = stream.ReadUint16();
  note_ = stream.ReadString();
}

void Variant::AddExample(std::string_view text, std::string_view marks) {
  auto example = std::make_unique<Example>();
  example->Text = Cut(text);
  example->Marks = Cut(marks);
  Insert(std::move(example));
}

std::unique_ptr<Example> Variant::ReadItem(storage::ObjectStream& stream) {
  auto example = std::make_unique<Example>();
  example->Text = stream.ReadString();
  example->Marks = stream.ReadString();
  return example;
}

void Variant::WriteItem(storage::ObjectStream& stream, const Example& example) const {
  stream.WriteString(example.Text);
  stream.WriteString(example.Marks);
}

void Variant::Store(storage::ObjectStream& stream) const {
  Collection::Store(stream);
  stream.WriteByte(graded_);
  stream.WriteUint16(number_);
  stream.WriteString(note_);
}

storage::StreamRegistration& VariantRegistration() {
  static storage::StreamRegistration registration{VariantTypeId, &typeid(Variant), LoadVariant,
                                                  StoreVariant, nullptr};
  return registration;
}

std::unique_ptr<Variant> GetVariant(storage::VariantLibrary& library, std::string_view key) {
  std::unique_ptr<storage::Storable> object = library.Get(key);
  auto* variant = dynamic_cast<Variant*>(object.get());
  if (variant == nullptr) return nullptr;
  object.release();
  return std::unique_ptr<Variant>(variant);
}

}  // namespace kelvor::model
