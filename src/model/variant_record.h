// The stored record of a variant made straight from its parts: the bytes
// that writing a Variant of the same note, number, graded flag and examples
// as a typed record gives, type id first, without an object for each
// example. The add command stores what the source text reader puts here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "model/variant.h"

namespace kelvor::model {

class VariantRecord {
 public:
  VariantRecord() { Begin("", 0, 0); }

  // Starts the record of a variant without examples, keeping the memory
  // of the one before.
  void Begin(std::string_view note, std::uint16_t number, std::uint8_t graded);
  // Appends an example, each string cut to 255 characters. Past the most
  // examples a variant holds, the fatal stop of a full collection, as
  // Variant::AddExample does.
  void AddExample(std::string_view text, std::string_view marks);
  // The same for an example whose strings are each at most 255
  // characters already, so that nothing is cut: the same bytes, in one
  // step.
  void AddShortExample(std::string_view text, std::string_view marks);

  std::uint16_t Number() const { return number_; }
  std::int16_t Count() const { return count_; }
  // The whole record; valid until the record is changed.
  std::string_view Bytes();
  // The same variant as an object.
  std::unique_ptr<Variant> MakeVariant() const;

 private:
  // Where the next bytes go, made room for at once (`bytes_` only grows).
  char* Room(std::size_t count);
  void PutString(std::string_view text);
  // Counts one more example, the room growing as a collection's does.
  void CountExample();

  // The type id, the collection's counts and the examples, then, once
  // asked for, the rest; the bytes beyond `end_` are room.
  std::string bytes_;
  std::size_t end_ = 0;
  std::size_t examples_end_ = 0;
  std::string note_;
  std::int16_t count_ = 0;
  std::int16_t capacity_ = 0;
  std::uint16_t number_ = 0;
  std::uint8_t graded_ = 0;
};

}  // namespace kelvor::model
