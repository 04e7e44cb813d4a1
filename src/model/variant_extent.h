// How far loading a variant's body reads, walked over its bytes in memory
// without building the variant: the measure of its registration.
#pragma once

#include <span>

#include "storage/stream_registry.h"

namespace kelvor::model {

// The body as the load constructor reads it: the examples' counts (a count
// the collection refuses fails as it fails there), both strings of every
// example, then Graded, Number and Note.
storage::BodyExtent MeasureVariantBody(std::span<const unsigned char> body);
// The same as far as the examples go: Within gives where Graded begins.
storage::BodyExtent MeasureVariantExamples(std::span<const unsigned char> body);

}  // namespace kelvor::model
