// kelvor through luit, as a user who keeps luit runs it: with LC_ALL=C
// kelvor writes and reads CP866, luit converts its output to UTF-8 on the
// screen and the UTF-8 keys typed back to CP866, while the questions and
// the list pause go on reading keys from the terminal. And with the output
// piped into another program: whatever kelvor wrote reaches the pipe
// before it waits for a key, and the list does not wait at all.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/pty_session.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "textutil/cp866.h"

namespace kelvor {
namespace {

using testsupport::FileExists;
using testsupport::KelvorPath;
using testsupport::PtyOptions;
using testsupport::PtySession;
using testsupport::ReadFile;
using testsupport::RunKelvor;
using testsupport::RunOptions;
using testsupport::TempDir;
using testsupport::WriteFile;
using textutil::operator""_cp866;

// The luit found on the search path, or empty.
std::string FindLuit() {
  const char* path = std::getenv("PATH");
  std::istringstream directories(path != nullptr ? path : "");
  for (std::string directory; std::getline(directories, directory, ':');) {
    std::string candidate = (directory.empty() ? "." : directory) + "/luit";
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

// True when `luit` converts CP866 to UTF-8: as a plain filter it turns the
// CP866 letter a into the UTF-8 one. A luit that does not know CP866 passes
// the byte on as Latin-1 instead.
bool KnowsCp866(const std::string& luit) {
  RunOptions filter;
  filter.program = luit;
  filter.input = "\xA0";
  return RunKelvor({"-encoding", "CP866", "-c"}, filter).output == "\xD0\xB0";
}

class LuitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    luit_ = FindLuit();
    if (luit_.empty()) GTEST_SKIP() << "luit is not installed (Debian package luit)";
    if (!KnowsCp866(luit_))
      GTEST_SKIP() << luit_ << " does not know CP866; the Debian package luit does";
  }

  // LC_ALL=C luit -encoding CP866 kelvor <arguments>, in the test's
  // directory.
  std::unique_ptr<PtySession> StartUnderLuit(const std::vector<std::string>& arguments) {
    std::vector<std::string> line = {"-encoding", "CP866", KelvorPath()};
    line.insert(line.end(), arguments.begin(), arguments.end());
    PtyOptions options;
    options.program = luit_;
    options.directory = dir_.path();
    options.environment = {"LC_ALL=C"};
    return std::make_unique<PtySession>(line, options);
  }

  // True once the banner has appeared converted to UTF-8.
  static ::testing::AssertionResult ShowsBannerInUtf8(PtySession& session) {
    if (!session.WaitFor("Lumarin - ")) return ::testing::AssertionFailure() << session.Screen();
    if (!session.WaitFor("школе. Библиотекарь вариантов программы \"Лексара\"\r"))
      return ::testing::AssertionFailure() << session.Screen();
    return ::testing::AssertionSuccess();
  }

  std::string luit_;
  TempDir dir_;
};

// One variant: a header, a graded note, one example with one error.
std::string OneVariantText(int number) {
  return std::string("*** Вариант "_cp866) + std::to_string(number) +
         std::string(" ***\r\n+Проба пера\r\n1\r\nМама мыла раму.\r\n1\r\n0 0\r\nx\r\n"_cp866);
}

// Makes lib.var in `dir` from variants 1 to `count` as a batch job, the
// create question answered yes; the exit code.
int MakeLibrary(const TempDir& dir, int count) {
  std::string text;
  for (int number = 1; number <= count; ++number) text += OneVariantText(number);
  WriteFile(dir / "src.txt", text);
  RunOptions in_dir;
  in_dir.directory = dir.path();
  in_dir.input = "y";
  return RunKelvor({"a", "lib.var", "src.txt"}, in_dir).exit_code;
}

TEST_F(LuitTest, CreateQuestionShowsInUtf8AndTakesYButNotACyrillicLetter) {
  WriteFile(dir_ / "src.txt", OneVariantText(1));
  auto session = StartUnderLuit({"a", "LIB", "src.txt"});
  ASSERT_TRUE(ShowsBannerInUtf8(*session));

  ASSERT_TRUE(session->WaitFor("Добавление/изменение вариантов библиотеки LIB"))
      << session->Screen();
  ASSERT_TRUE(session->WaitFor("Библиотека LIB не найдена. Создать (y/n)? ")) << session->Screen();
  session->Type("д");  // UTF-8 at the keyboard, CP866 for kelvor: no answer
  session->Type("y");
  ASSERT_TRUE(session->WaitFor("Создается новая библиотека LIB")) << session->Screen();
  ASSERT_TRUE(session->WaitFor("Вариант 1")) << session->Screen();
  session->Wait();

  // Nothing was echoed for the Cyrillic letter; the y answered the question.
  const std::string& screen = session->Screen();
  std::size_t after_question = screen.find("(y/n)? ") + 7;
  EXPECT_EQ(screen.substr(after_question, 1), "y") << screen;
  EXPECT_EQ(screen.find("Ошибка"), std::string::npos) << screen;

  RunOptions in_dir;
  in_dir.directory = dir_.path();
  auto list = RunKelvor({"l", "LIB"}, in_dir);
  EXPECT_EQ(list.exit_code, 0);
  EXPECT_NE(list.output.find("  1     +    Проба пера\r\n"_cp866), std::string::npos)
      << list.output;
}

TEST_F(LuitTest, OverwriteQuestionTakesNAfterCyrillicLettersAndKeepsTheVariant) {
  ASSERT_EQ(MakeLibrary(dir_, 1), 0);
  std::string before = ReadFile(dir_ / "lib.var");

  auto session = StartUnderLuit({"a", "lib.var", "src.txt"});
  ASSERT_TRUE(ShowsBannerInUtf8(*session));
  ASSERT_TRUE(session->WaitFor("Вариант номер 1 уже есть в библиотеке. Переписать (y/n)? "))
      << session->Screen();
  session->Type("нет");
  session->Type("n");
  session->Wait();
  const std::string& screen = session->Screen();
  EXPECT_EQ(screen.substr(screen.find("(y/n)? ") + 7, 1), "n") << screen;
  EXPECT_EQ(ReadFile(dir_ / "lib.var"), before);
  EXPECT_FALSE(FileExists(dir_ / "lib.var-journal"));
}

TEST_F(LuitTest, ListPausesAfter20RowsAndEchoesTheTypedLineInUtf8) {
  ASSERT_EQ(MakeLibrary(dir_, 21), 0);

  // The keys sort as text: the 20th row is variant 8, the 21st variant 9.
  auto session = StartUnderLuit({"l", "lib.var"});
  ASSERT_TRUE(ShowsBannerInUtf8(*session));
  ASSERT_TRUE(session->WaitFor("Всего 21 вариантов.")) << session->Screen();
  ASSERT_TRUE(session->WaitFor("  8     +    Проба пера\r")) << session->Screen();
  session->Type("дальше");
  ASSERT_TRUE(session->WaitFor("дальше")) << session->Screen();
  session->Type("\r");
  ASSERT_TRUE(session->WaitFor(" NN  Оценка  Примечание")) << session->Screen();
  ASSERT_TRUE(session->WaitFor("  9     +    Проба пера\r")) << session->Screen();
  session->Wait();
}

// kelvor at a UTF-8 terminal with its standard output piped through cat:
// the pipe gets UTF-8 with LF line ends, as the terminal would.
std::unique_ptr<PtySession> StartPipedThroughCat(const TempDir& dir,
                                                 const std::vector<std::string>& arguments) {
  std::vector<std::string> line = {"-c", "\"$0\" \"$@\" | cat", KelvorPath()};
  line.insert(line.end(), arguments.begin(), arguments.end());
  PtyOptions options;
  options.program = "/bin/sh";
  options.directory = dir.path();
  options.environment = {"LANG=C.UTF-8"};
  return std::make_unique<PtySession>(line, options);
}

TEST(PipedOutputTest, QuestionReachesThePipeBeforeItsKeyIsRead) {
  TempDir dir;
  WriteFile(dir / "src.txt", OneVariantText(3));
  auto session = StartPipedThroughCat(dir, {"a", "lib.var", "src.txt"});
  ASSERT_TRUE(session->WaitFor("Библиотека lib.var не найдена. Создать (y/n)? "))
      << session->Screen();
  session->Type("y");
  ASSERT_TRUE(session->WaitFor("y\nСоздается новая библиотека lib.var\n")) << session->Screen();
  EXPECT_EQ(session->Wait(), 0);
  EXPECT_FALSE(ReadFile(dir / "lib.var").empty());
}

TEST(PipedOutputTest, APipedListDoesNotWaitAtThePause) {
  TempDir dir;
  ASSERT_EQ(MakeLibrary(dir, 21), 0);

  auto session = StartPipedThroughCat(dir, {"l", "lib.var"});
  EXPECT_EQ(session->Wait(), 0);
  EXPECT_NE(session->Screen().find("  8     +    Проба пера\n\n NN  Оценка  Примечание\n"
                                   "  9     +    Проба пера\n"),
            std::string::npos)
      << session->Screen();
}

}  // namespace
}  // namespace kelvor
