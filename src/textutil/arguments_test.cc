/*
 * Tests splitting, indexing and cutting through the public functions; each test sets the shared
 * word list before reading it, so their order is free.
 */
#include "textutil/arguments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvor::textutil {
namespace {

std::vector<std::string> Words() {
  std::vector<std::string> words;
  for (int i = 1; i <= ArgumentCount(); ++i) words.push_back(ArgumentText(i));
  return words;
}

TEST(ArgumentsTest, SplitsTheCommandLineAtBlanksAndControls) {
  struct Case {
    std::string line;
    std::vector<std::string> words;
  };
  // The explicit length 5 keeps the NUL inside the last line, where a plain literal would end;
  // 0x7F and above must stay in words.
  const Case cases[] = {
      {"l   lib", {"l", "lib"}},
      {"a \"my lib.var\" src", {"a", "\"my", "lib.var\"", "src"}},
      {"", {}},
      {"   ", {}},
      {"\t\x01l\x1Flib\r\n", {"l", "lib"}},
      {"\x7F\xA0\xFF", {"\x7F\xA0\xFF"}},
      {std::string("l\0lib", 5), {"l", "lib"}},
  };
  for (const Case& c : cases) {
    SetCommandLine(c.line);
    EXPECT_EQ(Words(), c.words) << c.line;
  }
}

TEST(ArgumentsTest, BeyondTheCountIsEmpty) {
  SetCommandLine("a b c");
  EXPECT_EQ(ArgumentCount(), 3);
  EXPECT_EQ(ArgumentText(4), "");
  EXPECT_EQ(ArgumentText(0), "");
  EXPECT_EQ(ArgumentText(-1), "");
  EXPECT_EQ(ArgumentText(3), "c");
}

TEST(ArgumentsTest, ArgumentVectorIsJoinedAndSplitAgain) {
  // The empty argument adds only a blank to the joined line, so four arguments after the program
  // give four words, "l lib.var" being two.
  const char* argv[] = {"/usr/bin/kelvor", "l lib.var", "", "\tx", "y"};
  SetArguments(5, argv);
  EXPECT_EQ(Words(), (std::vector<std::string>{"l", "lib.var", "x", "y"}));
  // With argc 1 the joined line is empty, which clears the earlier words.
  SetArguments(1, argv);
  EXPECT_EQ(ArgumentCount(), 0);
}

TEST(ArgumentsTest, LongWordsAreCutTo255) {
  std::string word(100000, 'w');
  const char* argv[] = {"kelvor", word.c_str(), "second"};
  SetArguments(3, argv);
  // The excess is dropped, not carried over, so "second" stays word 2.
  EXPECT_EQ(Words(), (std::vector<std::string>{std::string(255, 'w'), "second"}));
  EXPECT_EQ(WholeArgument(1), word);
  EXPECT_EQ(WholeArgument(2), "second");
  EXPECT_EQ(WholeArgument(3), "");
}

}  // namespace
}  // namespace kelvor::textutil
