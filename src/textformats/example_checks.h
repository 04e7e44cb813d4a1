// What an example's lines must hold, the same whichever way they are read:
// line by line through the channel (variant_source.cc) or straight from
// its buffer (buffered_example.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "model/error_marks.h"

namespace kelvor::textformats {

// Whether an error count is one an example may have: 1 to 20.
bool ErrorCountFits(std::int16_t count);

// The message for the numbers of a position line, or none when they fit a
// sentence of `sentence_length` characters; then *mark holds the position
// (from 1) and the modifier.
std::optional<std::string_view> PositionFault(std::int16_t position, std::int16_t modifier,
                                              std::size_t sentence_length, model::ErrorMark* mark);

// Puts the mark character and the tail of a mark line (the rest of the
// line after that character, read as a whole line) into *mark.
void TakeMarkLine(char mark_char, std::string_view rest, model::ErrorMark* mark);

}  // namespace kelvor::textformats
