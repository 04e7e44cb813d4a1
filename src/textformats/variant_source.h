// The source text of variants, as the add command reads it.
//
// A variant is a header line whose third word is its number, a grade line
// ('+' graded or '-' not, then the note), a line with the number of
// examples, and the examples. An example is its sentence, the number of
// errors in it (1 to 20), and for each error a position line (position from
// 0 and modifier 0 to 3) and a mark line (mark character, then the tail).
// Every line read advances textutil::LineCounter.
#pragma once

#include <memory>
#include <string>

#include "model/variant.h"
#include "textutil/text_channel.h"

namespace kelvor::textformats {

// Reads the next variant and writes its progress lines to ConsoleOut.
// Gives none at the end of the text. A malformed variant gives none with
// *error set to the message; LineCounter then holds the line at fault.
std::unique_ptr<model::Variant> ReadVariant(textutil::TextChannel& source, std::string* error);

// Reads one example and adds it to `variant`; false with *error on a
// malformed example.
bool ReadExample(textutil::TextChannel& source, model::Variant& variant, std::string* error);

}  // namespace kelvor::textformats
