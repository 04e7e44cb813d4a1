// The text that the export command writes: one variant in the layout of the
// source text, so that the add command reads it back.
#pragma once

#include <string_view>

#include "model/variant.h"
#include "textutil/text_channel.h"

namespace kelvor::textformats {

// Creates (or empties) the file and writes the variant to it. Failures are
// left as the pending error for the caller to take.
void WriteVariantText(std::string_view file_name, const model::Variant& variant);
// Writes the variant to a channel open for writing, which stays open.
void WriteVariantText(textutil::TextChannel& out, const model::Variant& variant);

}  // namespace kelvor::textformats
