/*
 * Checks the numbers that an example's lines give before they are stored, and puts the accepted
 * ones into an error mark. PositionFault reports only the first fault it meets, and TakeMarkLine
 * fills the other half of the mark.
 */
#include "textformats/example_checks.h"

#include "textformats/messages.h"
#include "textutil/strings.h"

namespace kelvor::textformats {
namespace {

constexpr std::int16_t kMaxErrors = 20;
constexpr std::int16_t kMaxModifier = 3;

}  // namespace

bool ErrorCountFits(std::int16_t count) {
  return count > 0 && count <= kMaxErrors;
}

std::optional<std::string_view> PositionFault(std::int16_t position, std::int16_t modifier,
                                              std::size_t sentence_length, model::ErrorMark* mark) {
  if (position < 0) return messages::kNegativePosition;
  // The position counts from 0, so with a length of 5 the position 4 passes and 5 is refused.
  if (static_cast<std::size_t>(position) + 1 > sentence_length) {
    return messages::kPositionTooLarge;
  }
  if (modifier < 0 || modifier > kMaxModifier) return messages::kBadModifier;
  mark->ErrorPos = static_cast<std::uint8_t>((position + 1) & 0xFF);
  mark->Modifier = static_cast<std::uint8_t>(modifier);
  return std::nullopt;
}

void TakeMarkLine(char mark_char, std::string_view rest, model::ErrorMark* mark) {
  mark->MarkChar = mark_char;
  mark->Tail = model::MarkTail(textutil::TrimmedBlanks(rest));
}

}  // namespace kelvor::textformats
