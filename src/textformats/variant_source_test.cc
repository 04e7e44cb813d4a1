/*
 * Checks the reading of source texts by running short texts through it and comparing the variants,
 * messages, line numbers and progress that come out. Most tests go through Parse, which writes the
 * text to a temporary file and calls ReadVariant until it gives no variant. The line formats and
 * errors have their expected values spelled out. The shortcuts that take lines from the buffer are
 * instead held against the line-by-line reading of the same text, with SameReading as the judge.
 * The last test does this for TakeWholeVariant, which works on memory and needs slack behind the
 * text.
 */
#include "textformats/variant_source.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "storage/collection.h"
#include "support/faulty_files.h"
#include "support/temp_dir.h"
#include "textformats/buffered_example.h"
#include "textformats/messages.h"
#include "textutil/charset.h"
#include "textutil/cp866.h"
#include "textutil/io_error.h"
#include "textutil/line_stop.h"

namespace kelvor::textformats {
namespace {

using testsupport::Hex;
using testsupport::ShowHex;
using testsupport::TempDir;
using testsupport::WriteFile;
using textutil::operator""_cp866;

// Lines each ended with `end` (CR LF unless told), the last one too.
std::string Lines(const std::vector<std::string>& lines, const std::string& end = "\r\n") {
  std::string text;
  for (const auto& line : lines) text += line + end;
  return text;
}

// The three kinds of line end.
const char* const kLineEnds[] = {"\r\n", "\n", "\r"};

// The progress reported, as words: "V5" for variant 5, "E1" for example 1.
class RecordedProgress final : public ReadProgress {
 public:
  // Each word carries a blank behind it, so expected strings end in a blank too. ExamplesBegin is
  // not overridden: its base version calls ExampleBegins for each number, so a run of examples
  // told at once leaves the same words as examples told singly.
  void VariantBegins(std::uint16_t number) override { words += "V" + std::to_string(number) + " "; }
  void ExampleBegins(std::uint16_t number) override { words += "E" + std::to_string(number) + " "; }
  std::string words;
};

// What one reading gave, kept after the file and its channel are gone so that two readings can be
// compared.
struct Parsed {
  // Variants completed before an error stay here; the one with the error is not among them.
  std::vector<std::unique_ptr<model::Variant>> variants;
  std::string error;  // empty: the text was read to its end
  unsigned line = 0;  // the error's line, or the lines read
  std::string progress;
};

// How a text is read: examples from the buffer or line by line, through
// the large buffer of a source text or through a 128-byte one.
struct Reading {
  bool from_buffer = true;
  // A small buffer ends in the middle of examples, so the buffer's reading has to give way to the
  // line-by-line one there.
  bool small_buffer = false;
};

// Reads a text to its end or its first error. The default reading is the one with both shortcuts
// open: from the buffer, through the large one.
Parsed Parse(const std::string& text, Reading how = {}) {
  TempDir dir;
  WriteFile(dir / "src.txt", text);
  SourceText source;
  source.SetReadsFromBuffer(how.from_buffer);
  if (how.small_buffer) {
    textutil::OpenTextRead(source.Channel(), dir / "src.txt");
  } else {
    textutil::OpenSourceTextRead(source.Channel(), dir / "src.txt");
  }
  // A file that did not open would otherwise look like an empty text and let some tests pass.
  EXPECT_EQ(0, textutil::TakeIoError());
  RecordedProgress progress;
  Parsed parsed;
  for (;;) {
    VariantRead read = ReadVariant(source, progress);
    // An error comes without a variant, so the break below ends the loop after an error just as it
    // does at the end of the text.
    if (read.Error) {
      parsed.error = read.Error->Message;
      EXPECT_EQ(source.LineCounter(), read.Error->Line);  // the line just read
    }
    if (!read.Parsed) break;
    parsed.variants.push_back(std::move(read.Parsed));
  }
  // After an error this is the line at fault, otherwise the number of lines in the text.
  parsed.line = source.LineCounter();
  parsed.progress = progress.words;
  textutil::CloseText(source.Channel());
  return parsed;
}

// Nine lines with two errors. The sentence has 23 characters, so position 4 is the c of "cat" and
// position 22 is the full stop, the last place an error may have.
const std::vector<std::string> kFrameExample = {"▓▓▓▓▓ Вариант 5 ▓▓▓▓▓"_cp866.data(),
                                                "+first set",
                                                "1",
                                                "The cat sat on the mat.",
                                                "2",
                                                "4 1",
                                                "x abc",
                                                "22 0",
                                                "!"};

// A string_view has no operator+ to join it with another, so both go through strings.
std::string Join(std::string_view a, std::string_view b) {
  return std::string(a) + std::string(b);
}

TEST(VariantSource, ReadsTheVariantWithItsExampleAndMarks) {
  std::vector<std::string> lines = kFrameExample;
  lines[0] = Join("▓▓▓▓▓ Вариант 5 ▓▓▓▓▓"_cp866, "");
  Parsed parsed = Parse(Lines(lines));
  ASSERT_EQ("", parsed.error);
  ASSERT_EQ(1u, parsed.variants.size());
  const model::Variant& v = *parsed.variants[0];
  EXPECT_EQ(5, v.Number());
  EXPECT_EQ(1, v.Graded());
  EXPECT_EQ("first set", v.Note());
  ASSERT_EQ(1, v.Count());
  EXPECT_EQ("The cat sat on the mat.", v.ItemAt(0)->Text);
  // 02 is the number of errors. Each error then takes eight bytes: position plus one, modifier,
  // mark character, 0 and a tail of four, filled up with blanks. So "4 1" gives 05 01 and "22 0"
  // gives 17 00, hex 17 being 23. The blank between x and abc is not part of the tail.
  EXPECT_EQ(Hex("02 05 01 78 00 61 62 63 20 17 00 21 00 20 20 20 20"), v.ItemAt(0)->Marks)
      << ShowHex(v.ItemAt(0)->Marks);
  EXPECT_EQ(9u, parsed.line);
}

// The last line is the mark line "x". EndLine finishes it whether a line end, a Ctrl-Z or the end
// of the file follows, so all three endings must give one whole variant.
TEST(VariantSource, LastLineMayEndWithoutLineEndOrWithCtrlZ) {
  std::string text = Lines({"a b 1", "-", "1", "Cat", "1", "0 0"}) + "x";
  for (const std::string& ending : {std::string(), std::string("\x1A"), std::string("\r\n\x1A")}) {
    Parsed parsed = Parse(text + ending);
    EXPECT_EQ("", parsed.error) << ShowHex(ending);
    ASSERT_EQ(1u, parsed.variants.size());
    // One error at position 0, stored as 01, with modifier 0, mark x and a tail of four blanks.
    EXPECT_EQ(Hex("01 01 00 78 00 20 20 20 20"), parsed.variants[0]->ItemAt(0)->Marks);
  }
}

TEST(VariantSource, HeaderGradeAndCountForms) {
  // Four variants without examples, three lines each. Runs of blanks part words like a single one,
  // so "  x  y  -1" has -1 as its third word.
  Parsed parsed = Parse(Lines({"Вариант номер 12"_cp866.data(), "+", "0",  //
                               "  x  y  -1", "- note ", "0",               //
                               "a b 70000", "-", " 0 ",                    //
                               "a b $1F", "+", "0"}));
  ASSERT_EQ("", parsed.error);
  ASSERT_EQ(4u, parsed.variants.size());
  EXPECT_EQ(12, parsed.variants[0]->Number());
  EXPECT_EQ(1, parsed.variants[0]->Graded());
  EXPECT_EQ("", parsed.variants[0]->Note());
  // Numbers are kept in 16 bits: -1 becomes 65535, and 70000 below becomes 70000 - 65536 = 4464.
  // The $ of the last header marks a hex number, and $1F is 31.
  EXPECT_EQ(65535, parsed.variants[1]->Number());
  EXPECT_EQ(0, parsed.variants[1]->Graded());
  EXPECT_EQ("note", parsed.variants[1]->Note());
  EXPECT_EQ(4464, parsed.variants[2]->Number());
  EXPECT_EQ(31, parsed.variants[3]->Number());
  EXPECT_EQ(0, parsed.variants[3]->Count());
}

// The tail is what follows the mark character, without its outer blanks, cut or filled up to four
// characters. The first character is the mark even when it is a blank, as in "  ab", whose tail is
// then "ab".
TEST(VariantSource, MarkLineTails) {
  struct Case {
    std::string line;
    std::string descriptor_tail;  // mark character, 0, four tail characters
  };
  // The length 6 is given because a string built from the literal alone would stop at the 0 behind
  // the mark character.
  for (const Case& c : {Case{"x", {"x\0    ", 6}}, Case{"xabcdef", {"x\0abcd", 6}},
                        Case{"x  a b  ", {"x\0a b ", 6}}, Case{"  ab", {" \0ab  ", 6}}}) {
    Parsed parsed = Parse(Lines({"a b 1", "+", "1", "Sentence", "1", "3 2", c.line}));
    ASSERT_EQ("", parsed.error) << c.line;
    // The bytes in front of the mark: one error, position 3 stored as 4, modifier 2. The literal's
    // length is given here too.
    std::string expected =
        std::string("\x01\x04\x02", 3) + std::string(c.descriptor_tail.data(), 6);
    EXPECT_EQ(expected, parsed.variants[0]->ItemAt(0)->Marks) << c.line;
  }
}

TEST(VariantSource, PositionIsCheckedAgainstTheTrimmedSentence) {
  // "0123456789" has 10 characters: position 9 is the last one accepted.
  Parsed ok = Parse(Lines({"a b 1", "+", "1", "  0123456789  ", "1", "9 3", "x"}));
  ASSERT_EQ("", ok.error);
  // Byte 1 is the position plus one, so position 9 is stored as 10. The stored text has lost its
  // outer blanks, and positions count from its first digit.
  EXPECT_EQ(10, ok.variants[0]->ItemAt(0)->Marks[1]);
  EXPECT_EQ("0123456789", ok.variants[0]->ItemAt(0)->Text);
}

// The 45 characters beyond the limit are skipped with the rest of their line; left unread, they
// would be taken for the error count.
TEST(VariantSource, LongSentenceKeepsItsFirst255Characters) {
  std::string sentence(300, 'a');
  Parsed parsed = Parse(Lines({"a b 1", "+", "1", sentence, "1", "0 0", "x"}));
  ASSERT_EQ("", parsed.error);
  EXPECT_EQ(std::string(255, 'a'), parsed.variants[0]->ItemAt(0)->Text);
}

// The end of the text is allowed between examples, where ReadVariantRecord looks for it before it
// begins the next one. Inside an example it is an error, as the cases of ErrorsNameTheirLine show.
TEST(VariantSource, FewerExamplesThanAnnouncedBeforeTheEndAreKept) {
  Parsed parsed = Parse(Lines({"a b 1", "+", "3", "Cat", "1", "0 0", "x"}));
  ASSERT_EQ("", parsed.error);
  ASSERT_EQ(1u, parsed.variants.size());
  EXPECT_EQ(1, parsed.variants[0]->Count());
}

TEST(VariantSource, ErrorsNameTheirLine) {
  using namespace messages;
  struct Case {
    std::vector<std::string> lines;
    std::string ending;  // appended after the lines
    // Expected both as the line in the error and as the count when reading stops.
    unsigned line;
    std::string_view message;
  };
  const std::vector<Case> cases = {
      {{"Variant 5"}, "", 1, kBadVariantNumber},
      {{"a b c"}, "", 1, kBadVariantNumber},
      {{"a b 1", "+", "1", "Cat", "1", "0 0", "x", ""}, "", 8, kBadVariantNumber},
      {{"a b 1", ""}, "", 2, kNoGradeMark},
      {{"a b 1", "*note"}, "", 2, kNoGradeMark},
      {{"a b 1", "+", "3 примера"_cp866.data()}, "", 3, kBadExampleCount},
      {{"a b 1", "+", "1", "   "}, "", 4, kEmptySentence},
      {{"a b 1", "+", "1", "Cat", "0"}, "", 5, kBadErrorCount},
      {{"a b 1", "+", "1", "Cat", "21"}, "", 5, kBadErrorCount},
      {{"a b 1", "+", "1", "Cat", "x"}, "", 5, kBadErrorCount},
      {{"a b 1", "+", "1", "Cat", "1", "a 0"}, "", 6, kReadFailure},
      {{"a b 1", "+", "1", "Cat", "1", "3 0", "x"}, "", 6, kPositionTooLarge},
      {{"a b 1", "+", "1", "Cat", "1", "-1 0", "x"}, "", 6, kNegativePosition},
      {{"a b 1", "+", "1", "Cat", "1", "0 4", "x"}, "", 6, kBadModifier},
      {{"a b 1", "+", "1", "Cat", "1", "0 -1", "x"}, "", 6, kBadModifier},
      {{"a b 1", "+", "1", "Cat", "2", "0 0", "", "1 0", "y"}, "", 7, kNoMarkChar},
      // The text ends where a line of the example is still due.
      {{"a b 1", "+", "1", "Cat"}, "", 5, kTextEndsInExample},
      {{"a b 1", "+", "1", "Cat", "2"}, "", 6, kTextEndsInExample},
      {{"a b 1", "+", "1", "Cat", "2", "0 0"}, "", 7, kTextEndsInExample},
      {{"a b 1", "+", "1", "Cat", "2", "0 0", "x"}, "\x1A", 8, kTextEndsInExample},
      // A position line with one number takes its modifier from the mark
      // line, so the lines count one short.
      {{"a b 1", "+", "1", "Cat", "1", "0", "x"}, "", 6, kReadFailure},
  };
  for (const Case& c : cases) {
    // Message and line must not depend on the line end; in particular CR LF has to count as one
    // line, not two.
    for (const char* end : kLineEnds) {
      Parsed parsed = Parse(Lines(c.lines, end) + c.ending);
      std::string where = c.lines.back() + " ended by " + ShowHex(end);
      EXPECT_EQ(std::string(c.message), parsed.error) << where;
      EXPECT_EQ(c.line, parsed.line) << where;
    }
  }
}

// In a UTF-8 text, a character that code page 866 lacks is the error of
// the line it stands in, whatever that line is; the variants before it
// are read.
TEST(VariantSource, ACharacterOutsideTheCodePageNamesItsLine) {
  // A whole variant of three lines without examples. It must come out although the text turns bad
  // later.
  const std::vector<std::string> before = {"Вариант номер 1", "+ёж", "0"};
  const std::vector<std::string> lines = {
      "Вариант номер 2", "+заметка", "1", "Кот и пёс", "2", "0 1", "к хвост", "4 0", "и"};
  for (std::size_t at = 0; at < lines.size(); ++at) {
    std::vector<std::string> text = before;
    text.insert(text.end(), lines.begin(), lines.end());
    // The dash is the character the code page lacks. On a number line it would also spoil the
    // number, but EndLine reports the character before the number is judged, so the message is the
    // same for all nine lines.
    text[before.size() + at] += " —";
    for (const char* end : kLineEnds) {
      Parsed parsed = Parse(Lines(text, end));
      std::string where = text[before.size() + at] + " ended by " + ShowHex(end);
      EXPECT_EQ(std::string(messages::kNotInCodePage), parsed.error) << where;
      EXPECT_EQ(before.size() + at + 1, parsed.line) << where;
      // The variant holding the dash is not given, only the one before it.
      EXPECT_EQ(1u, parsed.variants.size()) << where;
    }
  }
}

TEST(VariantSource, TheSameTextInEveryCharsetAndLineEndGivesTheSameVariant) {
  const std::vector<std::string> utf8 = {
      "▓▓ Вариант 12 ▓▓", "+Ёлки №1", "1", "Ёлка в лесу.", "1", "1 3", "л ёлк"};
  std::vector<std::string> cp866;
  for (const std::string& line : utf8) {
    // npos stands for a line converted in full; any other result would be the place of a character
    // without a counterpart.
    ASSERT_EQ(std::string::npos, textutil::Utf8ToCp866(line, &cp866.emplace_back()));
  }
  // The reading all others are held against: code page 866 with CR LF.
  const Parsed reference = Parse(Lines(cp866));
  ASSERT_EQ("", reference.error);
  ASSERT_EQ(1u, reference.variants.size());
  const model::Variant& want = *reference.variants[0];
  for (const char* end : kLineEnds) {
    // The third form starts with the UTF-8 byte order mark. It has to be dropped before
    // conversion, since code page 866 has no character for it and the header would be refused.
    for (const std::string& text :
         {Lines(cp866, end), Lines(utf8, end), "\xEF\xBB\xBF" + Lines(utf8, end)}) {
      Parsed parsed = Parse(text);
      std::string where = ShowHex(text.substr(0, 8));
      ASSERT_EQ("", parsed.error) << where;
      ASSERT_EQ(1u, parsed.variants.size()) << where;
      const model::Variant& got = *parsed.variants[0];
      EXPECT_EQ(want.Number(), got.Number()) << where;
      EXPECT_EQ(want.Note(), got.Note()) << where;
      ASSERT_EQ(1, got.Count()) << where;
      EXPECT_EQ(want.ItemAt(0)->Text, got.ItemAt(0)->Text) << where;
      EXPECT_EQ(want.ItemAt(0)->Marks, got.ItemAt(0)->Marks) << where;
      EXPECT_EQ(7u, parsed.line) << where;
    }
  }
}

// A read the system refuses ends the text there with an error that keeps
// the system's code, wherever it falls: before the first line, or in the
// second block of the text (from the line end of line 13 on, in variant 2,
// whose count line 14 then reads as nothing).
TEST(VariantSource, ARefusedReadIsAnErrorWithItsCause) {
  const std::vector<std::string> variant = {"a b 1", "+",   "2", std::string(40, 's'),
                                            "1",     "0 0", "x", std::string(40, 't'),
                                            "1",     "0 0", "x"};
  std::vector<std::string> lines = variant;
  lines.insert(lines.end(), variant.begin(), variant.end());
  struct Case {
    int failing_read;  // from the first one after the opening
    unsigned line;
    std::size_t variants;
  };
  for (const Case& c : {Case{1, 1, 0}, Case{2, 14, 1}}) {
    TempDir dir;
    WriteFile(dir / "src.txt", Lines(lines));
    SourceText source;
    textutil::OpenSourceTextRead(source.Channel(), dir / "src.txt");
    ASSERT_EQ(0, textutil::TakeIoError());
    // Made after the opening, so that only reads from here on are counted.
    testsupport::FaultyFiles files;
    files.Fail(testsupport::FileOp::Read, c.failing_read, EIO);
    RecordedProgress progress;
    std::size_t variants = 0;
    // Outlives the loop below, because the result that ends the loop is the one holding the error.
    VariantRead read;
    while ((read = ReadVariant(source, progress)).Parsed) ++variants;
    ASSERT_TRUE(read.Error.has_value()) << c.failing_read;
    EXPECT_EQ(std::string(messages::kReadFailure), read.Error->Message) << c.failing_read;
    // The code must survive from the refused read to the point where the error is built, which may
    // be some calls later; SourceText keeps it in between.
    EXPECT_EQ(EIO, read.Error->Cause) << c.failing_read;
    EXPECT_EQ(c.line, read.Error->Line) << c.failing_read;
    EXPECT_EQ(c.variants, variants) << c.failing_read;
    textutil::CloseText(source.Channel());
    // The failure has been told through read.Error and must not stay pending for whoever uses
    // files next.
    EXPECT_EQ(0, textutil::TakeIoError());
  }
}

TEST(VariantSource, AnEmptyMarkLineIsRefusedWithEveryLineEnd) {
  for (const char* end : kLineEnds) {
    Parsed parsed = Parse(Lines({"a b 1", "+", "1", "Cat", "1", "0 0", "", "x"}, end));
    EXPECT_EQ(std::string(messages::kNoMarkChar), parsed.error) << ShowHex(end);
    EXPECT_EQ(7u, parsed.line) << ShowHex(end);
  }
}

TEST(VariantSource, ErrorAfterAGoodVariantComesAfterIt) {
  Parsed parsed = Parse(Lines({"a b 1", "+", "0", "a b 2", "+", "1", "Cat", "1", "5 0", "x"}));
  EXPECT_EQ(std::string(messages::kPositionTooLarge), parsed.error);
  EXPECT_EQ(9u, parsed.line);
  EXPECT_EQ(1u, parsed.variants.size());
}

TEST(VariantSource, EmptyTextGivesNoVariant) {
  // A Ctrl-Z ends the text wherever it stands, so what follows it in the last form is not read. No
  // line is counted, as none was begun.
  for (const std::string& text : {std::string(), std::string("\x1A"), std::string("\x1A junk")}) {
    Parsed parsed = Parse(text);
    EXPECT_EQ("", parsed.error);
    EXPECT_TRUE(parsed.variants.empty());
    EXPECT_EQ(0u, parsed.line);
  }
}

TEST(VariantSource, LfOnlyTextReadsLineByLine) {
  Parsed parsed = Parse("a b 1\n+\n0\na b 2\n-\n0\n");
  EXPECT_EQ("", parsed.error);
  EXPECT_EQ(2u, parsed.variants.size());
  EXPECT_EQ(6u, parsed.line);
}

TEST(VariantSource, ReportsEachVariantOnceItsLinesAreReadAndEachExampleBeforeIt) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    std::string progress;
  };
  // A variant is told only after its three lines, so an error in them leaves no word. An example
  // is told before it is read, so the broken second example still shows as E2. Where the text ends
  // first, the missing example is not told.
  const Case cases[] = {
      {"two variants",
       {"a b 5", "+", "2", "Cat", "1", "0 0", "x", "Dog", "1", "0 0", "y", "a b 6", "-", "0"},
       "V5 E1 E2 V6 "},
      {"error in the grade line", {"a b 1", "*"}, ""},
      {"error in the example count", {"a b 1", "+", "x"}, ""},
      {"error in the second example",
       {"a b 1", "+", "2", "Cat", "1", "0 0", "x", "Dog", "0"},
       "V1 E1 E2 "},
      {"text ends before the examples announced",
       {"a b 1", "+", "3", "Cat", "1", "0 0", "x"},
       "V1 E1 "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.progress, Parse(Lines(c.lines)).progress) << c.name;
  }
}

// Reads examples without the lines of a variant around them, so lines count from the first
// sentence.
TEST(VariantSource, ReadExampleAddsOneExampleAndNamesTheLineOfItsError) {
  TempDir dir;
  WriteFile(dir / "src.txt", Lines({"Cat", "1", "0 2", "x ab", "Dog", "2", "0 0"}));
  SourceText source;
  textutil::OpenTextRead(source.Channel(), dir / "src.txt");
  model::Variant variant("", 1, 0);
  EXPECT_EQ(std::nullopt, ReadExample(source, variant));
  ASSERT_EQ(1, variant.Count());
  EXPECT_EQ(Hex("01 01 02 78 00 61 62 20 20"), variant.ItemAt(0)->Marks);
  std::optional<SourceError> error = ReadExample(source, variant);
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(8, error->Line);
  EXPECT_EQ(std::string(messages::kTextEndsInExample), error->Message);
  // An example is added only after its last mark line has been read, so the broken one leaves
  // nothing in the variant.
  EXPECT_EQ(1, variant.Count());
  textutil::CloseText(source.Channel());
}

// Whether two readings of a text gave the same: variants, error, line
// count and progress.
::testing::AssertionResult SameReading(const Parsed& a, const Parsed& b) {
  // Checked first and shown in full, since a difference here usually tells more than one in the
  // variants.
  if (a.error != b.error || a.line != b.line || a.progress != b.progress) {
    return ::testing::AssertionFailure()
           << "error, line or progress: '" << a.error << "' " << a.line << " " << a.progress
           << " against '" << b.error << "' " << b.line << " " << b.progress;
  }
  // The loop below indexes both lists by the same number, so they must be equally long.
  if (a.variants.size() != b.variants.size()) return ::testing::AssertionFailure() << "variants";
  for (std::size_t i = 0; i < a.variants.size(); ++i) {
    const model::Variant& x = *a.variants[i];
    const model::Variant& y = *b.variants[i];
    bool same = x.Number() == y.Number() && x.Graded() == y.Graded() && x.Note() == y.Note() &&
                x.Count() == y.Count();
    // Stops at the first difference. It also does not start when the counts differ, which keeps k
    // within the examples of both variants.
    for (std::int16_t k = 0; same && k < x.Count(); ++k) {
      same = x.ItemAt(k)->Text == y.ItemAt(k)->Text && x.ItemAt(k)->Marks == y.ItemAt(k)->Marks;
    }
    if (!same) return ::testing::AssertionFailure() << "variant " << i;
  }
  return ::testing::AssertionSuccess();
}

// An example's lines with line `at` (0: the sentence, 1: the error count,
// then position and mark lines) replaced by `line`.
std::vector<std::string> ExampleWith(std::size_t at, const std::string& line) {
  // The first example has six lines, the second four. The second one shows whether reading goes on
  // at the right place after the replaced line.
  std::vector<std::string> lines = {"a b 7", "+note", "2", "The cat sat.", "2", "4 1",
                                    "x abc", "10 0",  "!", "Mat",          "1", "2 3",
                                    "y"};
  // Passes the header, grade and count lines: place 0 is the sentence, 2 is "4 1" and 3 is "x
  // abc".
  lines[3 + at] = line;
  return lines;
}

// Examples read straight from the buffer read exactly as line by line:
// well formed or not, whatever line end, wherever a buffer ends.
TEST(VariantSource, ExamplesReadFromTheBufferReadAsLineByLine) {
  // The place of each list is the place ExampleWith replaces, so their order matters. Many of
  // these lines are wrong on purpose: what counts is that both ways give the same result, error or
  // not.
  const std::vector<std::vector<std::string>> lines_at = {
      // the sentence
      {"   ", "", "  Cat  ", std::string(300, 'c'), "Cat\x1A", "\tThe cat sat.\t"},
      // the error count
      {"", "  2  ", "2 errors", "\t2", "+2", "$2", "2x", "0", "21", "-2", "$10002",
       "000000000000000000000000000000000002"},
      // a position line
      {"4 1", " 4\t1 trailing", "4", "4 1 5", "-1 0", "a 0", "4 x", "11 0", "4 4", "$4 $1",
       "00000000000000000000000000000000004 1", "000000000000000000000000000000041",
       "000000000000000000000000000000103",  // a word cut after 32 characters: 10 and 3
       "", "4\x1A 1"},
      // a mark line
      {"x", "xabcdef", "x  a b  ", "", "\x1A", "x\x1Atail", "\tx", "x\t"},
  };
  std::vector<std::string> texts;
  for (std::size_t kind = 0; kind < lines_at.size(); ++kind) {
    for (const std::string& line : lines_at[kind]) {
      for (const char* end : kLineEnds) {
        // ended by its line end, by a Ctrl-Z after it, and cut in its last line
        const std::string text = Lines(ExampleWith(kind, line), end);
        texts.push_back(text);
        texts.push_back(text + "\x1A");
        // Two characters less is the bare line end for CR LF, leaving "y" without one. With a
        // one-character line end the "y" goes as well, and the text ends where a mark line is due.
        texts.push_back(text.substr(0, text.size() - 2));
      }
    }
  }
  for (const std::string& text : texts) {
    for (bool small : {false, true}) {
      // Both readings use the same buffer size, so only the way the lines are taken can make them
      // differ.
      EXPECT_TRUE(SameReading(Parse(text, {true, small}), Parse(text, {false, small})))
          << ShowHex(text) << (small ? " through 128 bytes" : "");
    }
  }
}

// The same for the three lines of a variant, and for the numbers and
// tails of every length that the buffer's reading takes at once.
TEST(VariantSource, VariantLinesNumbersAndTailsReadFromTheBufferReadAsLineByLine) {
  std::vector<std::vector<std::string>> texts;
  // Here the place of a list is the line of the variant itself: header, grade, example count. A
  // count of 1 makes the second sentence "Mat" the header of another variant, and a count of 3
  // lets the text end before an announced example.
  const std::vector<std::vector<std::string>> variant_lines = {
      // the header
      {"a b 7", "  a  b  7  x", "a b", "", "a b 70000", "a b -1", "a b $1F", "a b 7x",
       std::string(300, 'a') + " b 7", "a\tb 7", "a b 7\x1A"},
      // the grade line
      {"+", "-", "+ note ", "", "x", "-" + std::string(300, 'n'), "+\x1A"},
      // the example count
      {"2", " 2 ", "2 examples", "", "0", "1", "3", "$2", "-1", "2\x1A"},
  };
  for (std::size_t at = 0; at < variant_lines.size(); ++at) {
    for (const std::string& line : variant_lines[at]) {
      // Puts the sentence that is there already, so the example stays as it was and only the line
      // set next differs.
      std::vector<std::string> lines = ExampleWith(0, "The cat sat.");
      lines[at] = line;
      texts.push_back(lines);
    }
  }
  // The sentence has 12 characters: 11 is the last position accepted, 12 the first refused. The
  // others vary the number of digits, add leading zeros, put letters behind digits or part the
  // numbers with a tab.
  for (const char* position : {"7 3", "9 3", "10 0", "11 0", "12 0", "123 0", "0012 1", "1234 0",
                               "99999 0", "12a 1", "1\t2", "1 2x", "1 22"}) {
    texts.push_back(ExampleWith(2, position));
  }
  // Tails of one to four characters, then tails with blanks or tabs in front, each behind the mark
  // x.
  for (const char* mark : {"xa", "xab", "xabc", "xabcd", "x a", "x ab  ", "x\t\tq"}) {
    texts.push_back(ExampleWith(3, mark));
  }
  for (const std::vector<std::string>& lines : texts) {
    for (const char* end : kLineEnds) {
      const std::string text = Lines(lines, end);
      // The same three forms as in the test above: whole, with a Ctrl-Z behind, and two characters
      // short.
      for (const std::string& form : {text, text + "\x1A", text.substr(0, text.size() - 2)}) {
        for (bool small : {false, true}) {
          EXPECT_TRUE(SameReading(Parse(form, {true, small}), Parse(form, {false, small})))
              << ShowHex(form) << (small ? " through 128 bytes" : "");
        }
      }
    }
  }
}

TEST(VariantSource, ExamplesReadFromTheBufferReadAsLineByLineWhereverTheBufferEnds) {
  for (const char* end : kLineEnds) {
    // Each step makes the note one character longer and moves all that follows by one. With 140
    // steps against a buffer of 128 bytes, every character of the two later variants comes to lie
    // at a buffer's end once.
    for (std::size_t shift = 0; shift < 140; ++shift) {
      std::string text = Lines({"a b 1", "+" + std::string(shift, 'n'), "0"}, end) +
                         Lines(ExampleWith(0, "The cat sat."), end) +
                         Lines(ExampleWith(0, "The cat sat on the mat."), end);
      Parsed parsed = Parse(text, {true, true});
      // SameReading alone would also accept two readings that fail alike, so success is asked for
      // separately.
      EXPECT_EQ("", parsed.error) << shift;
      EXPECT_EQ(3u, parsed.variants.size()) << shift;
      EXPECT_TRUE(SameReading(parsed, Parse(text, {false, true}))) << shift;
    }
  }
}

// What TakeWholeVariant makes of a text in memory followed by slack of
// `fill` bytes (exactly as much as it may read).
struct Whole {
  bool taken = false;
  TakenVariant size;
  // Null when the text was not taken.
  std::unique_ptr<model::Variant> variant;
};

Whole TakeWhole(const std::string& text, char fill) {
  // The slack has to be real memory, because TakeWholeVariant may read that far past the text it
  // is given.
  const std::string room = text + std::string(kWholeVariantSlack, fill);
  model::VariantRecord record;
  Whole whole;
  // The view ends with the text, so the slack can be read but does not belong to it.
  whole.taken = TakeWholeVariant(std::string_view(room.data(), text.size()), record, &whole.size);
  if (whole.taken) whole.variant = record.MakeVariant();
  return whole;
}

struct WholeCase {
  std::string name;
  std::string text;
  // Whether TakeWholeVariant is expected to take it; false covers texts that are cut short as well
  // as those it leaves to the line-by-line reader.
  bool whole;
  // These characters are not to be counted in what was taken.
  std::size_t after = 0;  // characters of the text behind the variant
};

// `count` examples of one error each.
std::string ManyExamples(int count) {
  std::string text = Lines({"a b 9", "+", std::to_string(count)});
  // Four short lines for each example, to reach a high count with little text.
  for (int i = 0; i < count; ++i) text += Lines({"a", "1", "0 0", "x"});
  return text;
}

// A variant taken whole from memory is the one the line-by-line reader
// reads, with its characters and lines; the slack behind the text, CR,
// LF or Ctrl-Z, is never taken for part of it.
TEST(VariantSource, AWholeVariantTakenFromMemoryReadsAsLineByLine) {
  std::vector<WholeCase> cases;
  for (const char* end : kLineEnds) {
    const std::string text = Lines(ExampleWith(0, "The cat sat."), end);
    const std::string name = ShowHex(end);
    // A CR at the very end is no line end yet: the next character decides.
    const bool ends_whole = std::string(end) != "\r";
    cases.push_back({name, text, ends_whole});
    // The next header is behind the variant: five characters and a line end. With CR as the line
    // end, its first letter settles that the variant's last line is complete.
    cases.push_back({name + " then more", text + "a b 8" + end, true, 5 + std::strlen(end)});
    cases.push_back({name + " cut in its last line", text.substr(0, text.size() - 2), false});
    // The Ctrl-Z settles a CR before it too, but is itself not part of the variant, hence 1
    // character behind.
    cases.push_back({name + " Ctrl-Z behind", text + "\x1A", true, 1});
    cases.push_back({name + " Ctrl-Z inside", Lines(ExampleWith(0, "The\x1A cat."), end), false});
    // Lines longer than what is kept of them: the sentence is cut to 255 characters, so 254 is its
    // last position. The characters taken must still count the lines in full.
    cases.push_back({name + " long lines",
                     Lines({"a b 7" + std::string(300, ' ') + "x", "+" + std::string(300, 'n'), "1",
                            std::string(300, 's'), "1", "254 0", "x" + std::string(300, 't')},
                           end),
                     ends_whole});
    // Header 31, one example, one error at position 2, the last of "Cat", with modifier 3.
    cases.push_back({name + " hex numbers",
                     Lines({"a b $1F", "-", "$1", "Cat", "$1", "$2 $3", "x"}, end), ends_whole});
    // every line end at every place of a block, the next variant behind
    for (std::size_t shift = 0; shift < 2 * textutil::kLineStopBlock + 4; ++shift) {
      // The whole first text stands behind as the next variant, so even a CR at the end of this
      // one is settled and every case is taken.
      cases.push_back(
          {name + " note of " + std::to_string(shift),
           Lines({"a b 1", "+" + std::string(shift, 'n'), "1", "Cat", "1", "1 2", "x"}, end) + text,
           true, text.size()});
    }
  }
  // The limit from both sides: exactly MaxItems examples are taken, one more is not.
  cases.push_back({"the most examples", ManyExamples(storage::MaxItems), true});
  cases.push_back(
      {"more examples than a variant holds", ManyExamples(storage::MaxItems + 1), false});
  for (const WholeCase& c : cases) {
    // If the slack were read as text, an x would lengthen an unfinished last line, a CR or LF
    // would complete it, and a Ctrl-Z would settle a CR at the very end. Each would change the
    // result of some case.
    for (char fill : {'x', '\r', '\n', '\x1A'}) {
      SCOPED_TRACE(c.name + ", slack " + ShowHex(std::string(1, fill)));
      Whole got = TakeWhole(c.text, fill);
      ASSERT_EQ(c.whole, got.taken);
      if (!got.taken) continue;
      // Only the variant's own characters go to the line-by-line reader, which would otherwise go
      // on into what stands behind.
      const std::string own = c.text.substr(0, c.text.size() - c.after);
      EXPECT_EQ(own.size(), got.size.Characters);
      Parsed parsed = Parse(own, {false, false});
      EXPECT_EQ("", parsed.error);
      Parsed taken;
      taken.variants.push_back(std::move(got.variant));
      taken.line = got.size.Lines;
      // TakeWholeVariant reports no progress, so the expected words are copied to let SameReading
      // compare the rest.
      taken.progress = parsed.progress;
      EXPECT_TRUE(SameReading(taken, parsed));
      // The check for an empty list keeps a failed reading from being indexed; the failure itself
      // is reported above.
      EXPECT_EQ(parsed.variants.empty() ? 0 : parsed.variants[0]->Count(), got.size.Examples);
    }
  }
}

}  // namespace
}  // namespace kelvor::textformats
