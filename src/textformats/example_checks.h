// What an example's lines must hold, the same whichever way they are read:
// line by line through the channel (variant_source.cc) or straight from
// its buffer (buffered_example.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "model/error_marks.h"
#include "textformats/messages.h"
#include "textutil/strings.h"

namespace kelvor::textformats {

// Inline, all of them: they run for every example, or every error, read.

inline constexpr std::int16_t kMaxErrors = 20;
inline constexpr std::int16_t kMaxModifier = 3;

// Whether an error count is one an example may have: 1 to 20.
inline bool ErrorCountFits(std::int16_t count) {
  return count > 0 && count <= kMaxErrors;
}

// The message for the numbers of a position line, or none when they fit a
// sentence of `sentence_length` characters; then *mark holds the position
// (from 1) and the modifier.
inline std::optional<std::string_view> PositionFault(std::int16_t position, std::int16_t modifier,
                                                     std::size_t sentence_length,
                                                     model::ErrorMark* mark) {
  if (position < 0) return messages::kNegativePosition;
  if (static_cast<std::size_t>(position) + 1 > sentence_length) {
    return messages::kPositionTooLarge;
  }
  if (modifier < 0 || modifier > kMaxModifier) return messages::kBadModifier;
  mark->ErrorPos = static_cast<std::uint8_t>((position + 1) & 0xFF);
  mark->Modifier = static_cast<std::uint8_t>(modifier);
  return std::nullopt;
}

// Puts the mark character and the tail of a mark line (the rest of the
// line after that character, read as a whole line) into *mark.
inline void TakeMarkLine(char mark_char, std::string_view rest, model::ErrorMark* mark) {
  mark->MarkChar = mark_char;
  mark->Tail = model::MarkTail(textutil::TrimmedBlanks(rest));
}

}  // namespace kelvor::textformats
