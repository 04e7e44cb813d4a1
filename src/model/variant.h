// A variant: a numbered exercise set with a graded flag, a one-line note and
// its examples in order; stored as a typed record of type VariantTypeId.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "storage/collection.h"
#include "storage/object_stream.h"
#include "storage/stream_registry.h"
#include "storage/variant_library.h"

namespace kelvor::model {

inline constexpr std::uint16_t VariantTypeId = 6960;
// The room for examples of a new variant, and by how much it grows when
// full: both are stored with the variant.
inline constexpr std::int16_t kExampleCapacity = 10;
inline constexpr std::int16_t kExampleGrowth = 5;

// "Var" followed by the number in decimal without leading zeros.
std::string VariantKey(std::uint16_t number);
// "Var" followed by a number as it was typed, not read as a number (so
// "07" finds no variant); cut to 255 characters.
std::string VariantKey(std::string_view number_text);

// The graded flag as the texts show it: '+' for a graded variant (any byte
// but 0), '-' for one that is not.
char GradeSign(std::uint8_t graded);
// The graded flag that '+' (1) or '-' (0) stands for; none for any other
// character.
std::optional<std::uint8_t> GradedOfSign(char sign);

// A sentence and the error marks planted in it (see error_marks.h). Empty
// strings are absent ones.
struct Example {
  std::string Text;
  std::string Marks;
};

class Variant final : public storage::Collection<Example> {
 public:
  // A new variant: no examples, capacity 10, growth step 5.
  Variant(std::string_view note, std::uint16_t number, std::uint8_t graded);
  // Load: the collection part, then Graded, Number and Note.
  explicit Variant(storage::ObjectStream& stream);

  // Appends an example holding copies of the two strings.
  void AddExample(std::string_view text, std::string_view marks);

  std::unique_ptr<Example> ReadItem(storage::ObjectStream& stream) override;
  void WriteItem(storage::ObjectStream& stream, const Example& example) const override;
  // The collection part, then Graded, Number and Note.
  void Store(storage::ObjectStream& stream) const override;

  const std::string& Note() const { return note_; }
  // 1: graded, 0: not; a record may hold another byte.
  std::uint8_t Graded() const { return graded_; }
  std::uint16_t Number() const { return number_; }

 private:
  std::string note_;
  std::uint8_t graded_ = 0;
  std::uint16_t number_ = 0;
};

// The registration of the Variant class under VariantTypeId, alive for the
// whole run; registered once with storage::RegisterStreamType when a
// library is opened.
storage::StreamRegistration& VariantRegistration();

// The variant stored under `key`; none when absent, unreadable or of
// another class.
std::unique_ptr<Variant> GetVariant(storage::VariantLibrary& library, std::string_view key);

// What a list shows of a variant. A row comes in two kinds, for the one
// difference of where its note lives: VariantRow owns it (a row read from
// the stream outlives the reading), RowView points into bytes held
// elsewhere (a record in memory, the list's table), so that the rows of a
// whole library are given out without a copy of each note.
struct VariantRow {
  std::uint16_t Number = 0;
  std::uint8_t Graded = 0;
  std::string Note;
};
struct RowView {
  std::uint16_t Number = 0;
  std::uint8_t Graded = 0;
  std::string_view Note;
};

// The row of the variant GetVariant gives for the key at `position`, or
// none where it gives none, read without building the variant: the
// examples' strings are passed over, and with `keys_ascending`
// (VariantLibrary::KeysAscending) the key is not looked up again.
std::optional<VariantRow> ReadVariantRow(storage::VariantLibrary& library, std::int16_t position,
                                         bool keys_ascending);

}  // namespace kelvor::model
