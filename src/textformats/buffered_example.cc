#include "textformats/buffered_example.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "model/error_marks.h"
#include "model/variant.h"
#include "storage/collection.h"
#include "textformats/example_checks.h"
#include "textutil/line_stop.h"
#include "textutil/number_text.h"
#include "textutil/strings.h"
#include "textutil/text_channel.h"

namespace kelvor::textformats {
namespace {

constexpr char kCr = 13;
// Decimal digits that always fit the range of a number word.
constexpr std::size_t kShortNumber = 9;
constexpr char kLf = 10;

bool IsBlankCode(char c) {
  return static_cast<unsigned char>(c) <= 32;
}

// The lines of the buffered text one after the other. A line counts only
// with its line end: a CR or an LF, and after a CR the character that
// tells whether an LF belongs to it. A Ctrl-Z, or the end of what is
// buffered, ends the walk.
class BufferedLines {
 public:
  explicit BufferedLines(std::string_view text) : text_(text) {}

  bool Next(std::string_view* line) {
    const char* from = text_.data() + taken_;
    const char* last = text_.data() + text_.size();
    const char* stop = textutil::FindLineStop(from, last);
    if (stop == last || *stop == textutil::kCtrlZ) return false;
    std::size_t end = 1;
    if (*stop == kCr) {
      if (stop + 1 == last) return false;
      if (stop[1] == kLf) end = 2;
    }
    *line = std::string_view(from, static_cast<std::size_t>(stop - from));
    taken_ += line->size() + end;
    ++count_;
    return true;
  }
  // The characters of the lines walked, line ends included.
  std::size_t Taken() const { return taken_; }
  std::uint16_t Count() const { return count_; }

 private:
  std::string_view text_;
  std::size_t taken_ = 0;
  std::uint16_t count_ = 0;
};

// The low 16 bits of the number a word stands for; false when it is none.
bool WordValue(std::string_view word, std::int16_t* value) {
  textutil::NumberTextResult number = textutil::ParseNumberText(word);
  *value = static_cast<std::int16_t>(number.Value);
  return number.Ok;
}

// A number read from `line` at *at as ReadNumber reads it: the blanks
// before it, then a word of at most 32 characters, as its low 16 bits.
// False when the line holds no further word (ReadNumber would go on into
// the next line) or the word is no number. A word of a few decimal
// digits, the common one, is taken as its digits are met.
[[gnu::always_inline]] inline bool TakeNumber(std::string_view line, std::size_t* at,
                                              std::int16_t* value) {
  std::size_t i = *at;
  while (i < line.size() && IsBlankCode(line[i])) ++i;
  const std::size_t start = i;
  std::int32_t number = 0;
  for (; i < line.size() && i - start < kShortNumber && line[i] >= '0' && line[i] <= '9'; ++i) {
    number = number * 10 + (line[i] - '0');
  }
  if (i > start && (i == line.size() || IsBlankCode(line[i]))) {
    *at = i;
    *value = static_cast<std::int16_t>(number);
    return true;
  }
  while (i < line.size() && i - start < textutil::kMaxNumberWord && !IsBlankCode(line[i])) ++i;
  if (i == start) return false;
  *at = i;
  return WordValue(line.substr(start, i - start), value);
}

bool TakeErrorCount(std::string_view line, std::int16_t* count) {
  std::size_t at = 0;
  return TakeNumber(line, &at, count) && ErrorCountFits(*count);
}

bool TakePosition(std::string_view line, std::size_t sentence_length, model::ErrorMark* mark) {
  std::size_t at = 0;
  std::int16_t position = 0;
  std::int16_t modifier = 0;
  return TakeNumber(line, &at, &position) && TakeNumber(line, &at, &modifier) &&
         !PositionFault(position, modifier, sentence_length, mark);
}

// A mark line's first character can be no line end here.
bool TakeMark(std::string_view line, model::ErrorMark* mark) {
  if (line.empty()) return false;
  TakeMarkLine(line[0], line.substr(1, textutil::kMaxText), mark);
  return true;
}

// One error: its position line and its mark line.
bool TakeError(BufferedLines& lines, std::size_t sentence_length, model::ErrorMark* mark) {
  std::string_view line;
  return lines.Next(&line) && TakePosition(line, sentence_length, mark) && lines.Next(&line) &&
         TakeMark(line, mark);
}

// The variant number a header line gives, as ReadVariant takes it.
bool TakeHeader(std::string_view line, std::uint16_t* number) {
  return textutil::TextToInt(textutil::ExtractWord(3, line.substr(0, textutil::kMaxText), " "),
                             number);
}

}  // namespace

bool ReadBufferedVariantLines(SourceText& source, model::VariantRecord* record,
                              std::uint16_t* examples) {
  BufferedLines lines(textutil::BufferedText(source.Channel()));
  std::string_view header;
  std::string_view grade;
  std::string_view count;
  std::uint16_t number = 0;
  if (!lines.Next(&header) || !TakeHeader(header, &number) || !lines.Next(&grade)) return false;
  grade = grade.substr(0, textutil::kMaxText);
  std::optional<std::uint8_t> graded = grade.empty() ? std::nullopt : model::GradedOfSign(grade[0]);
  if (!graded || !lines.Next(&count) ||
      !textutil::TextToInt(count.substr(0, textutil::kMaxText), examples)) {
    return false;
  }
  record->Begin(textutil::TrimmedBlanks(grade.substr(1)), number, *graded);
  textutil::TakeBuffered(source.Channel(), lines.Taken());
  source.CountLines(lines.Count());
  return true;
}

namespace {

// One example from `lines`: its trimmed sentence, and its marks into
// `marks`, room for the most an example has. False when it is not there
// whole and well formed; `lines` has then moved on by some of its lines.
bool TakeExample(BufferedLines& lines, std::string_view* sentence, char* marks,
                 std::size_t* marks_size) {
  std::string_view line;
  if (!lines.Next(&line)) return false;
  *sentence = textutil::TrimmedBlanks(line.substr(0, textutil::kMaxText));
  std::int16_t count = 0;
  if (sentence->empty() || !lines.Next(&line) || !TakeErrorCount(line, &count)) return false;
  marks[0] = static_cast<char>(count);
  for (std::int16_t k = 0; k < count; ++k) {
    model::ErrorMark mark;
    if (!TakeError(lines, sentence->size(), &mark)) return false;
    model::PutErrorMark(mark, marks + 1 + static_cast<std::size_t>(k) * model::kErrorMarkSize);
  }
  *marks_size = 1 + static_cast<std::size_t>(count) * model::kErrorMarkSize;
  return true;
}

constexpr std::size_t kMostMarks = 1 + kMaxErrors * model::kErrorMarkSize;

void TakeLines(SourceText& source, const BufferedLines& lines) {
  textutil::TakeBuffered(source.Channel(), lines.Taken());
  source.CountLines(lines.Count());
}

}  // namespace

bool ReadBufferedExample(SourceText& source, std::string_view* sentence) {
  BufferedLines lines(textutil::BufferedText(source.Channel()));
  char marks[kMostMarks];
  std::size_t size = 0;
  if (!TakeExample(lines, sentence, marks, &size)) return false;
  source.LineRoom().Marks.assign(marks, size);
  TakeLines(source, lines);
  return true;
}

std::uint32_t ReadBufferedExamples(SourceText& source, ReadProgress& progress,
                                   model::VariantRecord& record, std::uint32_t first,
                                   std::uint32_t last) {
  BufferedLines lines(textutil::BufferedText(source.Channel()));
  char marks[kMostMarks];
  std::uint32_t next = first;
  for (; next <= last; ++next) {
    BufferedLines attempt = lines;
    std::string_view sentence;
    std::size_t size = 0;
    if (!TakeExample(attempt, &sentence, marks, &size)) break;
    lines = attempt;
    progress.ExampleBegins(static_cast<std::uint16_t>(next));
    record.AddExample(sentence, std::string_view(marks, size));
  }
  TakeLines(source, lines);
  return next;
}

bool TakeWholeVariant(std::string_view text, model::VariantRecord& record, TakenVariant* taken) {
  BufferedLines lines(text);
  std::string_view header;
  std::string_view grade;
  std::string_view count;
  std::uint16_t number = 0;
  std::uint16_t examples = 0;
  if (!lines.Next(&header) || !TakeHeader(header, &number) || !lines.Next(&grade)) return false;
  grade = grade.substr(0, textutil::kMaxText);
  std::optional<std::uint8_t> graded = grade.empty() ? std::nullopt : model::GradedOfSign(grade[0]);
  if (!graded || !lines.Next(&count) ||
      !textutil::TextToInt(count.substr(0, textutil::kMaxText), &examples) ||
      examples > static_cast<std::uint16_t>(storage::MaxItems)) {
    return false;
  }
  record.Begin(textutil::TrimmedBlanks(grade.substr(1)), number, *graded);
  char marks[kMostMarks];
  for (std::uint16_t i = 0; i < examples; ++i) {
    std::string_view sentence;
    std::size_t size = 0;
    if (!TakeExample(lines, &sentence, marks, &size)) return false;
    record.AddExample(sentence, std::string_view(marks, size));
  }
  *taken = TakenVariant{lines.Taken(), lines.Count(), examples};
  return true;
}

}  // namespace kelvor::textformats
