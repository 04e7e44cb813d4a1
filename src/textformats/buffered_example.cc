#include "textformats/buffered_example.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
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
constexpr char kLf = 10;
// Decimal digits that always fit the range of a number word.
constexpr std::size_t kShortNumber = 9;
constexpr std::size_t kBlock = textutil::kLineStopBlock;
// The bytes that a look at several characters at once reads.
constexpr std::size_t kWord = 8;

// What runs for every line, number or example read.
#define KELVOR_EVERY_LINE [[gnu::always_inline]] inline

KELVOR_EVERY_LINE bool IsBlankCode(char c) {
  return static_cast<unsigned char>(c) <= 32;
}

// The lines of a text one after the other. A line counts only with its
// line end: a CR or an LF, and after a CR the character that tells
// whether an LF belongs to it. A Ctrl-Z, or the end of the text, ends the
// walk. The line ends of each block of 64 bytes are found at once, the
// next block's while this one's are walked, so that a line costs a few
// instructions. kSlack bytes past the end of the text may be read (never
// taken); where they are too few, the last block is looked at in a copy.
template <std::size_t kSlack>
class BufferedLines {
 public:
  explicit BufferedLines(std::string_view text) : text_(text.data()), size_(text.size()) {
    stops_ = BlockStops(0);
    ahead_ = BlockStops(kBlock);
  }

  KELVOR_EVERY_LINE bool Next(std::string_view* line) {
    while (stops_ == 0) {
      block_ += kBlock;
      if (block_ >= size_) return false;
      // An LF that ended the block before belongs to its CR.
      stops_ = ahead_ & ~std::uint64_t{taken_ > block_};
      ahead_ = BlockStops(block_ + kBlock);
    }
    const std::size_t stop = block_ + static_cast<std::size_t>(std::countr_zero(stops_));
    const char c = text_[stop];
    if (c == textutil::kCtrlZ) return false;
    std::size_t next = stop + 1;
    stops_ &= stops_ - 1;
    if (c == kCr) {
      if (next == size_) return false;
      if (text_[next] == kLf) {
        ++next;
        stops_ &= stops_ - 1;
      }
    }
    *line = std::string_view(text_ + taken_, stop - taken_);
    taken_ = next;
    ++count_;
    return true;
  }
  // Whether kWord bytes may be read from every place of `line` on, its
  // line end included.
  KELVOR_EVERY_LINE bool WordsReadable(std::string_view line) const {
    return static_cast<std::size_t>(line.data() - text_) + line.size() + kWord <= size_ + kSlack;
  }
  // The characters of the lines walked, line ends included.
  std::size_t Taken() const { return taken_; }
  std::uint16_t Count() const { return count_; }

 private:
  // The line stops of the block at `block`, none past the text.
  KELVOR_EVERY_LINE std::uint64_t BlockStops(std::size_t block) const {
    if (block >= size_) return 0;
    const std::size_t left = size_ - block;
    if (left + kSlack < kBlock) return TailStops(block, left);
    const std::uint64_t stops = textutil::LineStopMask(text_ + block);
    if (left >= kBlock) return stops;
    return stops & ((std::uint64_t{1} << left) - 1);
  }
  // The same for the last `left` characters, looked at in a copy.
  std::uint64_t TailStops(std::size_t block, std::size_t left) const {
    char copy[kBlock] = {};
    std::memcpy(copy, text_ + block, std::min(left, kBlock));
    return textutil::LineStopMask(copy);
  }

  const char* text_;
  std::size_t size_;
  std::size_t block_ = 0;
  std::uint64_t stops_ = 0;
  std::uint64_t ahead_ = 0;
  std::size_t taken_ = 0;
  std::uint16_t count_ = 0;
};

// The kWord bytes at `p`, all readable, the first in the lowest byte.
KELVOR_EVERY_LINE std::uint64_t WordAt(const char* p) {
  std::uint64_t word = 0;
  std::memcpy(&word, p, sizeof word);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  return word;
}

// How many of the bytes of `word` (minus '0' in each byte) are decimal
// digits before the first that is none: the top bit of each byte below
// '0' or above '9' ends up set, and a borrow or a carry only spoils the
// bytes after the first such byte.
KELVOR_EVERY_LINE std::size_t LeadingDigits(std::uint64_t digits) {
  constexpr std::uint64_t kAboveNine = 0x7676767676767676;
  constexpr std::uint64_t kHighBits = 0x8080808080808080;
  const std::uint64_t others = (digits | (digits + kAboveNine)) & kHighBits;
  return static_cast<std::size_t>(std::countr_zero(others)) / 8;
}

constexpr std::uint64_t kZeros = 0x3030303030303030;

// Whether 1 or 2 digits lead: the short numbers of a source text.
KELVOR_EVERY_LINE bool IsShortCount(std::size_t count) {
  return count - 1 < 2;
}

// The value of the 1 or 2 digits that lead `digits`, without a branch.
KELVOR_EVERY_LINE std::int16_t ShortValue(std::uint64_t digits, std::size_t count) {
  const auto first = static_cast<std::int16_t>(digits & 0xFF);
  const auto second = static_cast<std::int16_t>((digits >> 8) & 0xFF);
  return count == 1 ? first : static_cast<std::int16_t>(first * 10 + second);
}

// The number of 1 or 2 decimal digits at `p` followed by a blank or a
// line end: gives how many digits there are, 0 when the characters from
// `p` are not such. All kWord bytes from `p` must be readable.
KELVOR_EVERY_LINE std::size_t ShortDecimal(const char* p, std::int16_t* value) {
  const std::uint64_t digits = WordAt(p) - kZeros;
  const std::size_t count = LeadingDigits(digits);
  if (!IsShortCount(count) || !IsBlankCode(p[count])) return 0;
  *value = ShortValue(digits, count);
  return count;
}

// A position line of the common form, two numbers of 1 or 2 digits with
// one blank between them and a blank or the line end after them, read
// at once from its first kWord bytes (all readable); false when it is
// not of that form.
KELVOR_EVERY_LINE bool TakeShortPair(std::string_view line, std::int16_t* first,
                                     std::int16_t* second) {
  const std::uint64_t word = WordAt(line.data());
  const std::uint64_t digits = word - kZeros;
  const std::size_t count = LeadingDigits(digits);
  if (!IsShortCount(count) || count >= line.size() || !IsBlankCode(line[count])) return false;
  const std::uint64_t more = (word >> (8 * (count + 1))) - kZeros;
  const std::size_t more_count = LeadingDigits(more);
  if (!IsShortCount(more_count) || !IsBlankCode(line.data()[count + 1 + more_count])) return false;
  *first = ShortValue(digits, count);
  *second = ShortValue(more, more_count);
  return true;
}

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
// digits, the common one, is taken at once when `readable` (the line's
// WordsReadable), or else as its digits are met.
KELVOR_EVERY_LINE bool TakeNumber(std::string_view line, bool readable, std::size_t* at,
                                  std::int16_t* value) {
  std::size_t i = *at;
  while (i < line.size() && IsBlankCode(line[i])) ++i;
  const std::size_t start = i;
  if (readable) {
    if (const std::size_t digits = ShortDecimal(line.data() + i, value); digits > 0) {
      *at = i + digits;
      return true;
    }
  }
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

template <typename Lines>
KELVOR_EVERY_LINE bool TakeErrorCount(const Lines& lines, std::string_view line,
                                      std::int16_t* count) {
  std::size_t at = 0;
  return TakeNumber(line, lines.WordsReadable(line), &at, count) && ErrorCountFits(*count);
}

template <typename Lines>
KELVOR_EVERY_LINE bool TakePosition(const Lines& lines, std::string_view line,
                                    std::size_t sentence_length, model::ErrorMark* mark) {
  const bool readable = lines.WordsReadable(line);
  std::size_t at = 0;
  std::int16_t position = 0;
  std::int16_t modifier = 0;
  if (!readable || !TakeShortPair(line, &position, &modifier)) {
    if (!TakeNumber(line, readable, &at, &position) ||
        !TakeNumber(line, readable, &at, &modifier)) {
      return false;
    }
  }
  return !PositionFault(position, modifier, sentence_length, mark);
}

// The tail that a mark line whose rest (after the mark character) is
// `rest`, of fewer than kWord characters, gives: MarkTail(TrimmedBlanks(
// rest)), found without a branch in the kWord bytes from rest.data() on,
// all of which must be readable.
KELVOR_EVERY_LINE std::array<char, 4> ShortTail(std::string_view rest) {
  constexpr std::uint64_t kLowBits = 0x7F7F7F7F7F7F7F7F;
  constexpr std::uint64_t kAboveBlank = 0x5F5F5F5F5F5F5F5F;  // 33 to 0x80
  constexpr std::uint64_t kHighBits = 0x8080808080808080;
  constexpr std::uint64_t kBlanks = 0x20202020;
  constexpr std::uint64_t kTopBit = std::uint64_t{1} << 63;
  std::uint64_t word = 0;
  std::memcpy(&word, rest.data(), sizeof word);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  // The top bit of each character of the rest above 32.
  const std::uint64_t in_rest = (std::uint64_t{1} << (8 * rest.size())) - 1;
  const std::uint64_t others = (((word & kLowBits) + kAboveBlank) | word) & kHighBits & in_rest;
  // From the first to the last of them, at most four (none when none).
  const int first = std::countr_zero(others | kTopBit) / 8;
  const int end = (64 - std::countl_zero(others)) / 8;
  const int length = std::clamp(end - first, 0, 4);
  const std::uint64_t kept = (std::uint64_t{1} << (8 * length)) - 1;
  auto tail = static_cast<std::uint32_t>(((word >> (8 * first)) & kept) | (kBlanks & ~kept));
  if constexpr (std::endian::native == std::endian::big) tail = __builtin_bswap32(tail);
  std::array<char, 4> chars;
  std::memcpy(chars.data(), &tail, chars.size());
  return chars;
}

// A mark line's first character can be no line end here.
template <typename Lines>
KELVOR_EVERY_LINE bool TakeMark(const Lines& lines, std::string_view line, model::ErrorMark* mark) {
  if (line.empty()) return false;
  const std::string_view rest(line.data() + 1, std::min(line.size() - 1, textutil::kMaxText));
  if (rest.size() >= kWord || !lines.WordsReadable(line)) {
    TakeMarkLine(line[0], rest, mark);
    return true;
  }
  mark->MarkChar = line[0];
  mark->Tail = ShortTail(rest);
  return true;
}

// One error: its position line and its mark line.
template <typename Lines>
KELVOR_EVERY_LINE bool TakeError(Lines& lines, std::size_t sentence_length,
                                 model::ErrorMark* mark) {
  std::string_view line;
  return lines.Next(&line) && TakePosition(lines, line, sentence_length, mark) &&
         lines.Next(&line) && TakeMark(lines, line, mark);
}

// Word 3 of `text`, words being runs of characters other than blanks
// (code 32): what ExtractWord(3, text, " ") gives, without a copy.
std::string_view ThirdWord(std::string_view text) {
  std::size_t i = 0;
  for (int word = 1;; ++word) {
    while (i < text.size() && text[i] == ' ') ++i;
    if (i == text.size()) return {};
    const std::size_t start = i;
    while (i < text.size() && text[i] != ' ') ++i;
    if (word == 3) return text.substr(start, i - start);
  }
}

// The variant number a header line gives, as ReadVariant takes it.
bool TakeHeader(std::string_view line, std::uint16_t* number) {
  return textutil::TextToInt(ThirdWord(line.substr(0, textutil::kMaxText)), number);
}

// The header, grade and example-count lines from `lines`: starts `record`
// with what they say and gives the number of examples announced. False
// when they are not there whole and well formed.
template <typename Lines>
bool TakeVariantLines(Lines& lines, model::VariantRecord* record, std::uint16_t* examples) {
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
  return true;
}

}  // namespace

bool ReadBufferedVariantLines(SourceText& source, model::VariantRecord* record,
                              std::uint16_t* examples) {
  BufferedLines<0> lines(textutil::BufferedText(source.Channel()));
  if (!TakeVariantLines(lines, record, examples)) return false;
  textutil::TakeBuffered(source.Channel(), lines.Taken());
  source.CountLines(lines.Count());
  return true;
}

namespace {

// One example from `lines`: its trimmed sentence, and its marks into
// `marks`, room for the most an example has. False when it is not there
// whole and well formed; `lines` has then moved on by some of its lines.
template <typename Lines>
KELVOR_EVERY_LINE bool TakeExample(Lines& lines, std::string_view* sentence, char* marks,
                                   std::size_t* marks_size) {
  std::string_view line;
  if (!lines.Next(&line)) return false;
  *sentence = textutil::TrimmedBlanks(
      std::string_view(line.data(), std::min(line.size(), textutil::kMaxText)));
  std::int16_t count = 0;
  if (sentence->empty() || !lines.Next(&line) || !TakeErrorCount(lines, line, &count)) return false;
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

template <typename Lines>
void TakeLines(SourceText& source, const Lines& lines) {
  textutil::TakeBuffered(source.Channel(), lines.Taken());
  source.CountLines(lines.Count());
}

}  // namespace

bool ReadBufferedExample(SourceText& source, std::string_view* sentence) {
  BufferedLines<0> lines(textutil::BufferedText(source.Channel()));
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
  BufferedLines<0> lines(textutil::BufferedText(source.Channel()));
  char marks[kMostMarks];
  std::uint32_t next = first;
  for (; next <= last; ++next) {
    auto attempt = lines;
    std::string_view sentence;
    std::size_t size = 0;
    if (!TakeExample(attempt, &sentence, marks, &size)) break;
    lines = attempt;
    progress.ExampleBegins(static_cast<std::uint16_t>(next));
    record.AddShortExample(sentence, std::string_view(marks, size));
  }
  TakeLines(source, lines);
  return next;
}

bool TakeWholeVariant(std::string_view text, model::VariantRecord& record, TakenVariant* taken) {
  BufferedLines<kWholeVariantSlack> lines(text);
  std::uint16_t examples = 0;
  if (!TakeVariantLines(lines, &record, &examples) ||
      examples > static_cast<std::uint16_t>(storage::MaxItems)) {
    return false;
  }
  char marks[kMostMarks];
  for (std::uint16_t i = 0; i < examples; ++i) {
    std::string_view sentence;
    std::size_t size = 0;
    if (!TakeExample(lines, &sentence, marks, &size)) return false;
    record.AddShortExample(sentence, std::string_view(marks, size));
  }
  *taken = TakenVariant{lines.Taken(), lines.Count(), examples};
  return true;
}

#undef KELVOR_EVERY_LINE

}  // namespace kelvor::textformats
