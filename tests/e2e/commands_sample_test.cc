// The sample source text and the library kelvor makes from it, as they
// are kept in examples/.
#include <gtest/gtest.h>

#include "e2e/library_fixtures.h"

namespace kelvor::e2e {
namespace {

using testsupport::SourcePath;

// What examples/sample.txt holds.
std::vector<Variant> SampleVariants() {
  // In code page 866 each of these letters is one byte, so the first byte of the converted string
  // is the whole letter and fits a char.
  const char o = "о"_cp866[0], e = "е"_cp866[0], i = "и"_cp866[0];
  // The first number of a mark is the zero-based offset of the wrong letter, and the char is the
  // right one: in "По дароге" offset 4 is the "а" that must be "о".
  return {
      {1,
       true,
       Str("Безударные гласные в корне"_cp866),
       {{Str("Серая мышка сидила в норке."_cp866), {{15, 0, e, ""}}},
        {Str("По дароге шли рибята."_cp866),
         {{4, 1, o, Str("дор"_cp866)}, {15, 2, e, Str("ре"_cp866)}}}}},
      {2,
       false,
       "",
       {{Str("Ранним утрам рибята пошли в лес за грыбами."_cp866),
         {{10, 0, o, Str("утро"_cp866)},
          {14, 3, e, Str("р"_cp866)},
          {37, 2, i, Str("гриб"_cp866)}}}}},
      {10, true, Str("Повторение: вариант без примеров"_cp866), {}},
  };
}

TEST(SampleTest, TheSampleLibraryIsWhatAddMakesOfTheSampleText) {
  Workdir work;
  work.Write("sample.txt", ReadFile(SourcePath("examples/sample.txt")));
  const std::vector<Variant> variants = SampleVariants();
  // The library does not exist yet, so the run asks whether to create it; "y" answers that and is
  // echoed after the question.
  RunResult run = work.Run({"a", "sample.var", "sample.txt"}, "y");
  EXPECT_TRUE(Ran(run, 0,
                  {say::AddHeading("sample.var"), say::CreateQuestion("sample.var") + "y",
                   say::Creating("sample.var"),
                   Progress(variants[0]) + Progress(variants[1]) + Progress(variants[2])}));
  const std::string committed = ReadFile(SourcePath("examples/sample.var"));
  EXPECT_EQ(work.Read("sample.var"), committed) << ShowHex(work.Read("sample.var"));
  // Ties the kept file to the image the fixtures build, so a library regenerated by a changed
  // program still has to match it.
  EXPECT_EQ(committed, LibraryOf(variants).Bytes());
}

TEST(SampleTest, ListingTheSampleLibrary) {
  Workdir work;
  work.Write("sample.var", ReadFile(SourcePath("examples/sample.var")));
  // Rows go by key as text, not by number, so 10 stands before 2.
  EXPECT_TRUE(
      Ran(work.Run({"l", "sample.var"}), 0,
          Rows(say::ListStart("sample.var", 3),
               {Str("  1     +    Безударные гласные в корне"_cp866),
                Str(" 10     +    Повторение: вариант без примеров"_cp866), "  2     -    "})));
}

TEST(SampleTest, TheSampleTextIsCodePage866WithCrLf) {
  const std::string text = ReadFile(SourcePath("examples/sample.txt"));
  EXPECT_TRUE(text.starts_with(Str("▓▓▓▓▓ Вариант 1 ▓▓▓▓▓\r\n"_cp866)));
  EXPECT_TRUE(text.ends_with("\r\n0\r\n"));
  // The search resumes one past each LF; from the same place it would find that LF forever.
  for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1)) {
    EXPECT_EQ(text[at - 1], '\r') << at;
  }
}

}  // namespace
}  // namespace kelvor::e2e
