// The source text of variants, as the add command reads it.
//
// A variant is a header line whose third word is its number, a grade line
// ('+' graded or '-' not, then the note), a line with the number of
// examples, and the examples. An example is its sentence, the number of
// errors in it (1 to 20), and for each error a position line (position from
// 0 and modifier 0 to 3) and a mark line (mark character, then the tail).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "model/variant.h"
#include "model/variant_record.h"
#include "textformats/read_progress.h"
#include "textformats/source_text.h"

namespace kelvor::textformats {

// A malformed line: its number (SourceText::LineCounter) and the message;
// with the system's code when the text could not be read.
struct SourceError {
  std::uint16_t Line = 0;
  std::string Message;
  int Cause = 0;
};

// What ReadVariant gives: a variant, or an error, or (neither) the end of
// the text.
struct VariantRead {
  std::unique_ptr<model::Variant> Parsed;
  std::optional<SourceError> Error;
};

// What ReadVariantRecord did: read a variant, met an error, or (neither)
// came to the end of the text.
struct RecordRead {
  bool Read = false;
  std::optional<SourceError> Error;
};

// Reads the next variant into `record`, reporting its progress. A variant
// whose text ends before all its announced examples is read with those
// read.
RecordRead ReadVariantRecord(SourceText& source, ReadProgress& progress,
                             model::VariantRecord& record);
// The same, giving the variant as an object.
VariantRead ReadVariant(SourceText& source, ReadProgress& progress);

// Reads one example and adds it to `variant`; the error of a malformed
// example.
std::optional<SourceError> ReadExample(SourceText& source, model::Variant& variant);

}  // namespace kelvor::textformats
