// Reading an example straight from the source text's buffer: the common
// case of an example whose lines are all there and well formed, read
// without a channel operation per line or per character.
#pragma once

#include "model/variant.h"
#include "textformats/source_text.h"

namespace kelvor::textformats {

// Reads the example whose lines the buffer of the source's channel holds
// whole, each ended by a line end, adds it to `variant` and counts its
// lines, exactly as the line-by-line reads of ReadExample would. False,
// with nothing read, when the buffer does not hold them all or any line
// is not as it should be: ReadExample then reads the example line by line
// and says what is wrong.
bool ReadBufferedExample(SourceText& source, model::Variant& variant);

}  // namespace kelvor::textformats
