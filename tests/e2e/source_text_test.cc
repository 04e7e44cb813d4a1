// Source texts as they come from Linux editors and shells: every kind of
// line end, UTF-8 with or without a byte order mark beside code page 866,
// and a character that code page 866 lacks. The UTF-8 forms are made by
// the C library's own converter, not by the program's.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/library_fixtures.h"

namespace kelvor::e2e {
namespace {

const std::string kByteOrderMark = "\xEF\xBB\xBF";

struct Form {
  std::string what;
  std::string text;
};

// The CP866 CR LF text in every line end and charset.
std::vector<Form> EveryForm(const std::string& cp866) {
  std::vector<Form> forms;
  const std::pair<const char*, const char*> ends[] = {
      {"CR LF", "\r\n"}, {"LF", "\n"}, {"CR", "\r"}};
  for (const auto& [name, end] : ends) {
    const std::string text = WithLineEnds(cp866, end);
    forms.push_back({Join({"CP866 ", name}), text});
    forms.push_back({Join({"UTF-8 ", name}), Cp866ToUtf8ByLibc(text)});
    forms.push_back(
        {Join({"UTF-8 with a byte order mark, ", name}), kByteOrderMark + Cp866ToUtf8ByLibc(text)});
  }
  return forms;
}

TEST(SourceTextTest, EveryLineEndAndCharsetGivesTheSameLibrary) {
  const std::vector<Variant> variants = {kOne, kTwo, kTen};
  const std::string bytes = LibraryOf(variants).Bytes();
  for (const Form& form : EveryForm(SourceText(variants))) {
    SCOPED_TRACE(form.what);
    Workdir work;
    work.Write("src.txt", form.text);
    RunResult run = work.Run({"a", "LIB.VAR", "src.txt"}, "y");
    EXPECT_TRUE(Ran(run, 0,
                    {say::AddHeading("LIB.VAR"), say::CreateQuestion("LIB.VAR") + "y",
                     say::Creating("LIB.VAR"), Progress(kOne) + Progress(kTwo) + Progress(kTen)}));
    EXPECT_TRUE(SameBytes(work.Read("LIB.VAR"), bytes));
  }
}

// What a teacher types at a shell: a here-document, UTF-8 with LF.
TEST(SourceTextTest, AUtf8TextWrittenWithAHeredocAddsAsItsCp866Twin) {
  Workdir work;
  const std::string utf8 = Cp866ToUtf8ByLibc(WithLineEnds(SourceText({kOne}), "\n"));
  const std::string script = Join({"cat > src.txt <<'END'\n", utf8, "END\n"});
  testsupport::RunOptions options;
  options.directory = work.path();
  options.program = "/bin/sh";
  ASSERT_EQ(0, testsupport::RunKelvor({"-c", script}, options).exit_code);
  ASSERT_EQ(utf8, work.Read("src.txt"));
  RunResult run = work.Run({"a", "LIB.VAR", "src.txt"}, "y");
  EXPECT_EQ(0, run.exit_code);
  EXPECT_TRUE(SameBytes(work.Read("LIB.VAR"), LibraryOf({kOne}).Bytes()));
}

// A character that code page 866 lacks, here a dash in the sentence of the
// second variant (line 17), ends the run at its line in every line end;
// the library keeps what it held, the first variant of the text is not
// kept either.
TEST(SourceTextTest, ACharacterOutsideTheCodePageEndsTheRunAndKeepsNothing) {
  const std::string before = LibraryOf({kSeven}).Bytes();
  const std::string cp866 = SourceText({kOne, kTwo});
  const std::string sentence = kTwo.examples[0].text;
  const std::string message = Join({"символ, которого нет в кодовой странице 866"_cp866});
  for (const char* end : {"\r\n", "\n", "\r"}) {
    std::string utf8 = Cp866ToUtf8ByLibc(WithLineEnds(cp866, end));
    const std::string at = Cp866ToUtf8ByLibc(sentence);
    utf8.insert(utf8.find(at) + at.size(), " \xE2\x80\x94 ");
    SCOPED_TRACE(ShowHex(end));
    Workdir work;
    work.Write("LIB.VAR", before);
    work.Write("src.txt", utf8);
    RunResult run = work.Run({"a", "LIB.VAR", "src.txt"});
    EXPECT_TRUE(Ran(run, 1,
                    {say::AddHeading("LIB.VAR"), say::Opening("LIB.VAR"),
                     Progress(kOne) + Progress(kTwo) + say::LineError(17, message)}));
    EXPECT_TRUE(SameBytes(work.Read("LIB.VAR"), before));
    EXPECT_FALSE(work.Exists("LIB.VAR-journal"));
  }
}

// Export writes CP866 with CR LF whatever the text it came from: other
// copies of the program read it.
TEST(SourceTextTest, ExportOfAVariantAddedFromUtf8IsCp866WithCrLf) {
  Workdir work;
  work.Write("src.txt", Cp866ToUtf8ByLibc(WithLineEnds(SourceText({kOne}), "\n")));
  ASSERT_EQ(0, work.Run({"a", "LIB.VAR", "src.txt"}, "y").exit_code);
  ASSERT_EQ(0, work.Run({"e", "LIB.VAR", "1"}).exit_code);
  EXPECT_TRUE(SameBytes(work.Read("Var1.txt"), VariantText(kOne)));
}

}  // namespace
}  // namespace kelvor::e2e
