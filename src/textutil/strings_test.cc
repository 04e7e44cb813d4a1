/*
 * Checks the string routines with tables of inputs and expected results, each run through a loop
 * that names the failing input. The tables lean on the edges: empty texts, counts of 0, the limits
 * of 16 and 32 bits, and lengths around 255. Where a routine also writes through a pointer, the
 * variable starts with a value no case expects, so a missing write shows up.
 */
#include "textutil/strings.h"

#include <gtest/gtest.h>

#include <string>

#include "textutil/cp866.h"

namespace kelvor::textutil {
namespace {

// Blanks between other characters stay. The \xFF cases need the code compared as unsigned: as a
// signed char it would be -1 and would be trimmed.
TEST(TrimBlanksTest, RemovesControlCharactersAndBlanksAtBothEnds) {
  struct Case {
    std::string in, out;
  };
  // The text that starts with a zero byte is given its length, since a plain literal would end
  // there and come out empty.
  const Case cases[] = {
      {"\t  a  b \r\n", "a  b"}, {"   ", ""},    {"", ""}, {std::string("\0\x01x\x1F", 4), "x"},
      {"x\xFF", "x\xFF"},  // the no-break space of code page 866 is no blank
      {"\xFF", "\xFF"},          {"abc", "abc"},
  };
  for (const Case& c : cases) EXPECT_EQ(TrimBlanks(c.in), c.out) << c.in;
}

TEST(ExtractWordTest, PicksTheNthWord) {
  struct Case {
    int n;
    std::string s, delims, word;
  };
  constexpr std::string_view header_text = "Вариант номер 12"_cp866;
  const std::string header(header_text);
  // A run of delimiters counts as one gap, so leading blanks do not make an empty first word. With
  // no delimiters at all the whole text is word 1.
  const Case cases[] = {
      {3, header, " ", "12"},     {1, "   a  b ", " ", "a"}, {2, "   a  b ", " ", "b"},
      {3, "a b", " ", ""},        {0, "a b", " ", ""},       {1, "", " ", ""},
      {1, "a\tb c", " ", "a\tb"}, {2, "a,;b", ",;", "b"},    {1, "a b", "", "a b"},
      {1, "    ", " ", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ExtractWord(static_cast<std::uint8_t>(c.n), c.s, c.delims), c.word)
        << c.n << " of '" << c.s << "'";
  }
}

TEST(CharPositionTest, CountsFromEitherEnd) {
  struct Case {
    std::string s;
    int n, position;
  };
  // In the 255 dots, the first match from the right is at 255, the highest position the result
  // type can hold.
  const Case cases[] = {
      {"a.b.c", 1, 2}, {"a.b.c", 2, 4},  {"a.b.c", -1, 4}, {"a.b.c", -2, 2},
      {"a.b.c", 3, 0}, {"a.b.c", -3, 0}, {"a.b.c", 0, 0},  {"", 1, 0},
      {"", -1, 0},     {"", 0, 0},       {"abc", 1, 0},    {std::string(255, '.'), -1, 255},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CharPosition(c.s, '.', static_cast<std::int16_t>(c.n)), c.position)
        << c.n << " in '" << c.s << "'";
  }
}

TEST(TextToIntTest, ConvertsByTheNumberTextRule) {
  struct Case {
    std::string s;
    bool ok;
    int value;
  };
  // For a true case the value is the low 16 bits: -2147483648 is 0x80000000, which leaves 0. For a
  // false one it is the stop: 2147483648 has all ten digits read before the range check and gives
  // 11, while 3000000000 is refused at its tenth digit and gives 10. A text of blanks is trimmed
  // to nothing and stops at 1. A tab is not trimmed, so it stops the reading on either side.
  const Case cases[] = {
      {"12", true, 12},
      {"  12  ", true, 12},
      {"+7", true, 7},
      {"$1F", true, 31},
      {"$1f", true, 31},
      {"-$10", true, 65536 - 16},
      {"70000", true, 4464},
      {"-1", true, 65535},
      {"-2147483648", true, 0},
      {"2147483647", true, 0xFFFF},
      {"$FFFFFFFF", true, 0xFFFF},
      {"$00000000FF", true, 255},
      {"2147483648", false, 11},
      {"-2147483649", false, 12},
      {"3000000000", false, 10},
      {"$100000000", false, 10},
      {"12a", false, 3},
      {"", false, 1},
      {"   ", false, 1},
      {"-", false, 2},
      {"$", false, 2},
      {"+$", false, 3},
      {"1 2", false, 2},
      {"\t5", false, 1},
      {"5\t", false, 2},
      {"12,5", false, 3},
      {"$G", false, 2},
      {"--1", false, 2},
  };
  for (const Case& c : cases) {
    std::uint16_t value = 12345;
    EXPECT_EQ(TextToInt(c.s, &value), c.ok) << "'" << c.s << "'";
    EXPECT_EQ(value, c.value) << "'" << c.s << "'";
  }
}

TEST(IntToTextTest, WritesDecimalText) {
  EXPECT_EQ(IntToText(0), "0");
  EXPECT_EQ(IntToText(65535), "65535");
  EXPECT_EQ(IntToText(-5), "-5");
  // Written as a subtraction because 2147483648 does not fit an int, so its negation would not be
  // an int literal.
  EXPECT_EQ(IntToText(-2147483647 - 1), "-2147483648");
  EXPECT_EQ(IntToText(2147483647), "2147483647");
}

// Only '/' separates: a '\' is a character of the name.
TEST(HasExtensionTest, NeedsADotAfterTheLastSeparator) {
  struct Case {
    std::string name;
    bool has;
    int dot;
  };
  // In "OLD.DIR/LIB" the dot belongs to the directory: the answer is false, yet the position 4 is
  // still reported.
  const Case cases[] = {
      {"LIB.VAR", true, 4},
      {"LIB", false, 0},
      {"OLD.DIR\\LIB", true, 4},
      {"A:\\LIB", false, 0},
      {"OLD.DIR/LIB", false, 4},
      {"dir/lib.var", true, 8},
      {"A:.B", true, 3},
      {"", false, 0},
      {".", true, 1},
      {"a/.", true, 3},
  };
  for (const Case& c : cases) {
    std::uint8_t dot = 99;
    EXPECT_EQ(HasExtension(c.name, &dot), c.has) << c.name;
    EXPECT_EQ(dot, c.dot) << c.name;
  }
}

TEST(ForceExtensionTest, ReplacesOrAddsTheExtension) {
  struct Case {
    std::string name, ext, result;
  };
  // "OLD.DIR\LIB" loses everything after its dot because the backslash is part of the name. An
  // empty extension still leaves the dot, and only the last of several extensions is replaced.
  const Case cases[] = {
      {"LIB.VAR", "BAK", "LIB.BAK"},
      {"LIB", "BAK", "LIB.BAK"},
      {"LIB.", "BAK", "LIB.BAK"},
      {"", "BAK", ""},
      {"OLD.DIR\\LIB", "BAK", "OLD.BAK"},
      {"X:LIB\\A", "BAK", "X:LIB\\A.BAK"},
      {"old.dir/lib", "BAK", "old.dir/lib.BAK"},
      {"LIB.VAR", "ABCDEF", "LIB.ABCD"},
      {"LIB.VAR", "", "LIB."},
      {"A:", "BAK", "A:.BAK"},
      {"a.b.c", "x", "a.b.x"},
  };
  for (const Case& c : cases) EXPECT_EQ(ForceExtension(c.name, c.ext), c.result) << c.name;
}

// A name too long for the system is the system's to refuse: cut, it would
// name another file, or the very one it was made from.
TEST(ForceExtensionTest, NeverCutsTheName) {
  std::string name(254, 'n');
  EXPECT_EQ(ForceExtension(name, "BAK"), name + ".BAK");
  EXPECT_EQ(ForceExtension(std::string(255, 'n'), "BAK"), std::string(255, 'n') + ".BAK");
  // This name is exactly 255 long with its dot at 254, so the position still fits a byte; the
  // result has 257 characters.
  EXPECT_EQ(ForceExtension(std::string(253, 'n') + ".v", "bak"), std::string(253, 'n') + ".bak");
}

TEST(FileNamePartTest, TakesTheTextAfterTheLastSeparator) {
  struct Case {
    std::string path, name;
  };
  // Drive letters and backslashes are kept as part of the name, and a path that ends in '/' has an
  // empty last part.
  const Case cases[] = {
      {"C:\\WORK\\LIB.VAR", "C:\\WORK\\LIB.VAR"},
      {"A:LIB.VAR", "A:LIB.VAR"},
      {"LIB.VAR", "LIB.VAR"},
      {"DIR\\", "DIR\\"},
      {"a:b/c:d\\e", "c:d\\e"},
      {"C:/X/LIB", "LIB"},
      {"/home/user/lib.var", "lib.var"},
      {"dir/", ""},
      {"", ""},
      {std::string(70, 'x'), std::string(70, 'x')},
      {"d/" + std::string(70, 'y'), std::string(70, 'y')},
      {"d/" + std::string(253, 'z'), std::string(253, 'z')},
  };
  for (const Case& c : cases) EXPECT_EQ(FileNamePart(c.path), c.name) << c.path;
}

TEST(JoinTextTest, CutsAt255) {
  // An empty part adds nothing and does not end the joining.
  EXPECT_EQ(JoinText({"a", "", "bc"}), "abc");
  std::string long_part(200, 'x');
  // The first part fits whole and the second is cut to its first 55 characters.
  EXPECT_EQ(JoinText({long_part, long_part}), std::string(255, 'x'));
}

}  // namespace
}  // namespace kelvor::textutil
