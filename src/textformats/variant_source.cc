#include "textformats/variant_source.h"

#include <cstdint>
#include <string_view>

#include "textformats/messages.h"
#include "textutil/io_error.h"
#include "textutil/line_counter.h"
#include "textutil/strings.h"

namespace kelvor::textformats {
namespace {

using textutil::LineCounter;
using textutil::TextChannel;

constexpr std::int16_t kMaxErrors = 20;
constexpr std::int16_t kMaxModifier = 3;
constexpr std::size_t kTailSize = 4;

bool Fail(std::string* error, std::string_view message) {
  error->assign(message);
  return false;
}

// A text that ends where a line of the example is still due: the error
// names that first missing line.
bool EndsEarly(TextChannel& source, std::string* error) {
  if (!textutil::AtEndOfText(source)) return false;
  ++LineCounter;
  return !Fail(error, messages::kTextEndsInExample);
}

std::string ReadWholeLine(TextChannel& source) {
  std::string line = textutil::ReadToLineEnd(source, textutil::kMaxText);
  textutil::SkipLine(source);
  ++LineCounter;
  return line;
}

bool ReadPositionLine(TextChannel& source, std::size_t sentence_length, std::string* marks,
                      std::string* error) {
  auto position = static_cast<std::int16_t>(textutil::ReadNumber(source));
  auto modifier = static_cast<std::int16_t>(textutil::ReadNumber(source));
  textutil::SkipLine(source);
  ++LineCounter;
  if (textutil::TakeIoError() != 0) return Fail(error, messages::kReadFailure);
  if (position < 0) return Fail(error, messages::kNegativePosition);
  if (static_cast<std::size_t>(position) + 1 > sentence_length) {
    return Fail(error, messages::kPositionTooLarge);
  }
  if (modifier < 0 || modifier > kMaxModifier) return Fail(error, messages::kBadModifier);
  *marks += static_cast<char>((position + 1) & 0xFF);
  *marks += static_cast<char>(modifier);
  return true;
}

bool ReadMarkLine(TextChannel& source, std::string* marks, std::string* error) {
  char mark = textutil::ReadChar(source);
  if (mark == '\r') {
    ++LineCounter;  // the empty line itself is at fault
    return Fail(error, messages::kNoMarkChar);
  }
  std::string rest = ReadWholeLine(source);
  if (textutil::TakeIoError() != 0) return Fail(error, messages::kReadFailure);
  *marks += mark;
  *marks += '\0';
  *marks += textutil::PadBlanks(textutil::TrimBlanks(rest), kTailSize).substr(0, kTailSize);
  return true;
}

bool ReadErrorCount(TextChannel& source, std::int16_t* count, std::string* error) {
  *count = static_cast<std::int16_t>(textutil::ReadNumber(source));
  textutil::SkipLine(source);
  ++LineCounter;
  bool failed = textutil::TakeIoError() != 0;
  if (failed || *count <= 0 || *count > kMaxErrors) return Fail(error, messages::kBadErrorCount);
  return true;
}

void ShowExampleProgress(std::uint16_t number) {
  auto& out = textutil::ConsoleOut();
  textutil::WriteText(out, messages::kExample);
  textutil::WriteNumber(out, number);
  textutil::WriteChar(out, '\r');
  textutil::EndWrite(out);
}

void ShowVariantProgress(std::uint16_t number) {
  auto& out = textutil::ConsoleOut();
  textutil::WriteText(out, messages::kVariant);
  textutil::WriteNumber(out, number);
  textutil::WriteLineEnd(out);
}

}  // namespace

bool ReadExample(TextChannel& source, model::Variant& variant, std::string* error) {
  std::string sentence = textutil::TrimBlanks(ReadWholeLine(source));
  if (textutil::TakeIoError() != 0 || sentence.empty()) {
    return Fail(error, messages::kEmptySentence);
  }
  std::int16_t count = 0;
  if (EndsEarly(source, error) || !ReadErrorCount(source, &count, error)) return false;
  std::string marks(1, static_cast<char>(count));
  for (std::int16_t i = 0; i < count; ++i) {
    if (EndsEarly(source, error) || !ReadPositionLine(source, sentence.size(), &marks, error)) {
      return false;
    }
    if (EndsEarly(source, error) || !ReadMarkLine(source, &marks, error)) return false;
  }
  variant.AddExample(sentence, marks);
  return true;
}

std::unique_ptr<model::Variant> ReadVariant(TextChannel& source, std::string* error) {
  error->clear();
  if (textutil::AtEndOfText(source)) return nullptr;
  std::uint16_t number = 0;
  if (!textutil::TextToInt(textutil::ExtractWord(3, ReadWholeLine(source), " "), &number)) {
    Fail(error, messages::kBadVariantNumber);
    return nullptr;
  }
  std::string grade = ReadWholeLine(source);
  if (grade.empty() || (grade[0] != '+' && grade[0] != '-')) {
    Fail(error, messages::kNoGradeMark);
    return nullptr;
  }
  auto variant = std::make_unique<model::Variant>(textutil::TrimBlanks(grade.substr(1)), number,
                                                  grade[0] == '+' ? 1 : 0);
  std::uint16_t examples = 0;
  if (!textutil::TextToInt(ReadWholeLine(source), &examples)) {
    Fail(error, messages::kBadExampleCount);
    return nullptr;
  }
  ShowVariantProgress(number);
  for (std::uint32_t i = 1; i <= examples && !textutil::AtEndOfText(source); ++i) {
    ShowExampleProgress(static_cast<std::uint16_t>(i));
    if (!ReadExample(source, *variant, error)) return nullptr;
  }
  return variant;
}

}  // namespace kelvor::textformats
