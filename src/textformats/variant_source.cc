#include "textformats/variant_source.h"

#include <cstdint>
#include <string_view>

#include "model/error_marks.h"
#include "textformats/buffered_example.h"
#include "textformats/example_checks.h"
#include "textformats/messages.h"
#include "textutil/strings.h"

namespace kelvor::textformats {
namespace {

using Failure = std::optional<SourceError>;

// A read refused on the way, which left the line empty or cut short, is
// the error of that line, whatever the line lacks.
SourceError Fail(SourceText& source, std::string_view message) {
  if (source.TakeReadError()) message = messages::kReadFailure;
  return SourceError{source.LineCounter(), std::string(message), source.ReadCause()};
}

// Skips the rest of the line and counts it. A character the code page
// lacks is the error of the line it was read in.
Failure EndLine(SourceText& source) {
  textutil::SkipLine(source.Channel());
  source.CountLine();
  if (!source.Channel().TookUnmappedCharacter()) return std::nullopt;
  return Fail(source, messages::kNotInCodePage);
}

// A text that ends where a line of the example is still due: the error
// names that first missing line.
Failure EndsEarly(SourceText& source) {
  if (!textutil::AtEndOfText(source.Channel())) return std::nullopt;
  source.CountLine();
  return Fail(source, messages::kTextEndsInExample);
}

Failure ReadWholeLine(SourceText& source, std::string* line) {
  textutil::ReadToLineEnd(source.Channel(), line, textutil::kMaxText);
  return EndLine(source);
}

Failure ReadPositionLine(SourceText& source, std::size_t sentence_length, model::ErrorMark* mark) {
  auto position = static_cast<std::int16_t>(textutil::ReadNumber(source.Channel()));
  auto modifier = static_cast<std::int16_t>(textutil::ReadNumber(source.Channel()));
  bool failed = source.TakeReadError();
  if (Failure failure = EndLine(source)) return failure;
  if (failed) return Fail(source, messages::kReadFailure);
  std::optional<std::string_view> fault = PositionFault(position, modifier, sentence_length, mark);
  if (fault) return Fail(source, *fault);
  return std::nullopt;
}

Failure ReadMarkLine(SourceText& source, model::ErrorMark* mark) {
  char mark_char = textutil::ReadChar(source.Channel());
  if (mark_char == '\r' || mark_char == '\n') {
    source.CountLine();  // the empty line itself is at fault
    return Fail(source, messages::kNoMarkChar);
  }
  std::string& rest = source.LineRoom().Other;
  if (Failure failure = ReadWholeLine(source, &rest)) return failure;
  if (source.TakeReadError()) return Fail(source, messages::kReadFailure);
  TakeMarkLine(mark_char, rest, mark);
  return std::nullopt;
}

Failure ReadErrorCount(SourceText& source, std::int16_t* count) {
  *count = static_cast<std::int16_t>(textutil::ReadNumber(source.Channel()));
  bool failed = source.TakeReadError();
  if (Failure failure = EndLine(source)) return failure;
  if (failed || !ErrorCountFits(*count)) return Fail(source, messages::kBadErrorCount);
  return std::nullopt;
}

// One error: its position line, then its mark line.
Failure ReadError(SourceText& source, std::size_t sentence_length, model::ErrorMark* mark) {
  if (Failure failure = EndsEarly(source)) return failure;
  if (Failure failure = ReadPositionLine(source, sentence_length, mark)) return failure;
  if (Failure failure = EndsEarly(source)) return failure;
  return ReadMarkLine(source, mark);
}

Failure ReadHeaderLine(SourceText& source, std::uint16_t* number) {
  std::string& header = source.LineRoom().Other;
  if (Failure failure = ReadWholeLine(source, &header)) return failure;
  if (textutil::TextToInt(textutil::ExtractWord(3, header, " "), number)) return std::nullopt;
  return Fail(source, messages::kBadVariantNumber);
}

// The grade line starts the variant, still without examples.
Failure ReadGradeLine(SourceText& source, std::uint16_t number, model::VariantRecord* record) {
  std::string& grade = source.LineRoom().Other;
  if (Failure failure = ReadWholeLine(source, &grade)) return failure;
  std::optional<std::uint8_t> graded = grade.empty() ? std::nullopt : model::GradedOfSign(grade[0]);
  if (!graded) return Fail(source, messages::kNoGradeMark);
  record->Begin(textutil::TrimmedBlanks(std::string_view(grade).substr(1)), number, *graded);
  return std::nullopt;
}

Failure ReadExampleCount(SourceText& source, std::uint16_t* examples) {
  std::string& count = source.LineRoom().Other;
  if (Failure failure = ReadWholeLine(source, &count)) return failure;
  if (textutil::TextToInt(count, examples)) return std::nullopt;
  return Fail(source, messages::kBadExampleCount);
}

// The header, grade and example-count lines; the variant without examples
// and the number of examples announced.
Failure ReadVariantLines(SourceText& source, model::VariantRecord* record,
                         std::uint16_t* examples) {
  std::uint16_t number = 0;
  if (Failure failure = ReadHeaderLine(source, &number)) return failure;
  if (Failure failure = ReadGradeLine(source, number, record)) return failure;
  return ReadExampleCount(source, examples);
}

RecordRead Failed(SourceError error) {
  return RecordRead{false, std::move(error)};
}

// The end of the text, or a read the system refused: the line that could
// not be read is at fault.
RecordRead AtTheEnd(SourceText& source) {
  if (!source.TakeReadError()) return {};
  source.CountLine();
  return Failed(Fail(source, messages::kReadFailure));
}

// One example, added to `variant` (a model::Variant or a
// model::VariantRecord): straight from the buffer when its lines are all
// there and well formed, otherwise line by line.
template <typename Sink>
Failure ReadExampleInto(SourceText& source, Sink& variant) {
  std::string_view buffered;
  if (source.ReadsFromBuffer() && ReadBufferedExample(source, &buffered)) {
    variant.AddExample(buffered, source.LineRoom().Marks);
    return std::nullopt;
  }
  SourceText::Lines& room = source.LineRoom();
  if (Failure failure = ReadWholeLine(source, &room.Sentence)) return failure;
  const std::string_view sentence = textutil::TrimmedBlanks(room.Sentence);
  if (source.TakeReadError() || sentence.empty()) {
    return Fail(source, messages::kEmptySentence);
  }
  std::int16_t count = 0;
  if (Failure failure = EndsEarly(source)) return failure;
  if (Failure failure = ReadErrorCount(source, &count)) return failure;
  room.Marks.assign(1, static_cast<char>(count));
  for (std::int16_t k = 0; k < count; ++k) {
    model::ErrorMark mark;
    if (Failure failure = ReadError(source, sentence.size(), &mark)) return failure;
    model::AppendErrorMark(&room.Marks, mark);
  }
  variant.AddExample(sentence, room.Marks);
  return std::nullopt;
}

}  // namespace

std::optional<SourceError> ReadExample(SourceText& source, model::Variant& variant) {
  return ReadExampleInto(source, variant);
}

RecordRead ReadVariantRecord(SourceText& source, ReadProgress& progress,
                             model::VariantRecord& record) {
  if (textutil::AtEndOfText(source.Channel())) return AtTheEnd(source);
  std::uint16_t examples = 0;
  if (!source.ReadsFromBuffer() || !ReadBufferedVariantLines(source, &record, &examples)) {
    if (Failure failure = ReadVariantLines(source, &record, &examples)) {
      return Failed(std::move(*failure));
    }
  }
  progress.VariantBegins(record.Number());
  for (std::uint32_t i = 1; i <= examples;) {
    if (source.ReadsFromBuffer()) i = ReadBufferedExamples(source, progress, record, i, examples);
    if (i > examples || textutil::AtEndOfText(source.Channel())) break;
    progress.ExampleBegins(static_cast<std::uint16_t>(i++));
    if (Failure failure = ReadExampleInto(source, record)) return Failed(std::move(*failure));
  }
  if (textutil::TextFailurePending()) return AtTheEnd(source);
  return RecordRead{true, std::nullopt};
}

VariantRead ReadVariant(SourceText& source, ReadProgress& progress) {
  RecordRead read = ReadVariantRecord(source, progress, source.RecordRoom());
  if (!read.Read) return VariantRead{nullptr, std::move(read.Error)};
  return VariantRead{source.RecordRoom().MakeVariant(), std::nullopt};
}

}  // namespace kelvor::textformats
