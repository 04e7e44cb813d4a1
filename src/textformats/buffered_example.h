// Reading an example straight from the source text's buffer: the common
// case of an example whose lines are all there and well formed, read
// without a channel operation per line or per character.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "model/variant_record.h"
#include "textformats/read_progress.h"
#include "textformats/source_text.h"

namespace kelvor::textformats {

// Reads the example whose lines the buffer of the source's channel holds
// whole, each ended by a line end, and counts its lines, exactly as the
// line-by-line reads of ReadExample would: *sentence is its trimmed
// sentence, in the channel's buffer until the next read, and its marks
// are in the source's LineRoom().Marks. False, with nothing read, when
// the buffer does not hold them all or any line is not as it should be:
// ReadExample then reads the example line by line and says what is wrong.
bool ReadBufferedExample(SourceText& source, std::string_view* sentence);

// Reads the examples numbered `first` (from 1) to `last` of a variant
// in the same way, one after the other, each told to `progress` (its
// ExampleBegins) and added to `record`, up to the first that the buffer
// does not hold whole and well formed, or is behind a Ctrl-Z. Gives the
// number of the example to read next.
std::uint32_t ReadBufferedExamples(SourceText& source, ReadProgress& progress,
                                   model::VariantRecord& record, std::uint32_t first,
                                   std::uint32_t last);

// The same for the header, grade and example-count lines of a variant:
// starts `record` with what they say and gives the number of examples
// announced.
bool ReadBufferedVariantLines(SourceText& source, model::VariantRecord* record,
                              std::uint16_t* examples);

// The bytes behind a text given to TakeWholeVariant that it may read.
inline constexpr std::size_t kWholeVariantSlack = 64;

// What a whole variant took of a text: its characters, line ends
// included, its lines and its examples.
struct TakenVariant {
  std::size_t Characters = 0;
  std::uint16_t Lines = 0;
  std::uint16_t Examples = 0;
};

// Reads the variant at the start of `text` into `record` when the text
// holds it whole and well formed: its header, grade and example-count
// lines and every example they announce, each line ended by a line end
// inside `text` and none behind a Ctrl-Z, and no more examples than a
// variant holds. The record, the characters and the lines are those that
// ReadVariantRecord reads of the same text. False otherwise, with the
// record in no particular state: the line-by-line reader then says what
// is wrong. Touches nothing but its arguments, so any thread may call it.
// At least kWholeVariantSlack readable bytes, of any values, must follow
// the end of `text` in memory: the line ends are looked for many bytes at
// a time, and the bytes past the end are read but never taken for text.
bool TakeWholeVariant(std::string_view text, model::VariantRecord& record, TakenVariant* taken);

}  // namespace kelvor::textformats
