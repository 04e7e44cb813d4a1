// The add command from the command line: new and existing libraries, the
// create and replace questions in a batch job, the source text's errors
// with their line numbers, and what the library holds after each run.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <memory>

#include "e2e/library_fixtures.h"
#include "support/pty_session.h"

namespace kelvor::e2e {
namespace {

// Runs the program's add command on real files and checks its exit code, its output and the exact
// bytes of the library it leaves. A test puts files into a work directory, starts the program,
// then compares the output with rows made by the say helpers and the library with an image built
// by LibraryOf, Put and Close. The Put calls must follow the order in which the program stores
// variants, since the images are compared byte for byte. Batch tests hand over their answers in
// advance, while terminal tests type a key once its question is up.
class AddTest : public ::testing::Test {
 protected:
  // The answers hold one character per question, in the order asked: "yn" says yes to the first
  // and no to the second. Left empty, the input ends at the first question, and at the create
  // question that counts as a refusal.
  RunResult Add(const std::string& source, const std::string& answers = "") {
    work_.Write("src.txt", source);
    return work_.Run({"a", "LIB.VAR", "src.txt"}, answers);
  }
  // A library that holds kSeven.
  void StartWithSeven() { work_.Write("LIB.VAR", LibraryOf({kSeven}).Bytes()); }

  // GoogleTest builds a new fixture for each test, so no library carries over from one test to the
  // next. Passes of a loop inside one test do share it, which is why the loops put LIB.VAR back or
  // remove it.
  Workdir work_;
};

TEST_F(AddTest, CreatesTheLibraryAfterYes) {
  RunResult run = Add(SourceText({kSeven}), "y");
  EXPECT_TRUE(Ran(run, 0,
                  {say::AddHeading("LIB.VAR"), say::CreateQuestion("LIB.VAR") + "y",
                   say::Creating("LIB.VAR"), Progress(kSeven)}));
  EXPECT_EQ(work_.Read("LIB.VAR"), LibraryOf({kSeven}).Bytes()) << ShowHex(work_.Read("LIB.VAR"));
}

TEST_F(AddTest, WorkedVariantMakesTheSixtyEightByteLibrary) {
  Add(SourceText({kSeven}), "y");
  // The bytes are written out instead of built with LibraryOf, so a mistake that the helper and
  // the program had in common would still show. The rows add up to 12 + 23 + 5 + 20 + 8 = 68.
  EXPECT_EQ(work_.Read("LIB.VAR"),
            testsupport::Hex("46 42 50 52 3C 00 00 00 28 00 00 00"
                             "30 1B 01 00 0A 00 05 00 03 43 61 74 09 01 02 01 78 00 79 20 20 20 01 "
                             "07 00 02 61 62"
                             "01 00 08 00 08 00 0C 00 00 00 1C 00 00 00 04 56 61 72 37 00"
                             "46 42 42 4C 44 00 00 00"));
}

TEST_F(AddTest, RefusedOrEscapedCreationLeavesNoFile) {
  // The empty key stands for input that ends at the question: nothing is echoed after it, and the
  // run refuses just as it does for n or Escape.
  for (std::string key : {"n", "N", "\x1B", ""}) {
    RunResult run = Add(SourceText({kSeven}), key);
    EXPECT_TRUE(Ran(
        run, 1, {say::AddHeading("LIB.VAR"), say::CreateQuestion("LIB.VAR") + key, say::kRefused}));
    EXPECT_FALSE(work_.Exists("LIB.VAR"));
  }
}

TEST_F(AddTest, AddsToAnExistingLibraryWithoutAQuestion) {
  StartWithSeven();
  // The numbers are out of order on purpose: the records must lie in the order of the text, not
  // sorted.
  RunResult run = Add(SourceText({kTwo, kOne, kTen}));
  EXPECT_TRUE(Ran(run, 0,
                  {say::AddHeading("LIB.VAR"), say::Opening("LIB.VAR"),
                   Progress(kTwo) + Progress(kOne) + Progress(kTen)}));
  LibraryImage expected = LibraryOf({kSeven});
  expected.Put(kTwo).Put(kOne).Put(kTen).Close();
  EXPECT_EQ(work_.Read("LIB.VAR"), expected.Bytes()) << ShowHex(work_.Read("LIB.VAR"));
}

TEST_F(AddTest, ReplaceQuestionAnsweredInTheBatch) {
  Variant changed = kSeven;
  changed.note = "changed";
  struct Case {
    std::string answer;
    bool replaced;
  };
  // A refused replacement is not an error: the run goes on to kOne and still exits with 0. Both
  // letter cases count as yes, and Escape counts as no.
  for (const Case& c : {Case{"y", true}, Case{"Y", true}, Case{"n", false}, Case{"\x1B", false}}) {
    // The pass before has changed the library, so it is written afresh; otherwise the expected
    // image would not start from kSeven alone.
    StartWithSeven();
    RunResult run = Add(SourceText({changed, kOne}), c.answer);
    EXPECT_TRUE(Ran(run, 0,
                    {say::AddHeading("LIB.VAR"), say::Opening("LIB.VAR"),
                     Progress(changed) + say::ReplaceQuestion(7) + c.answer, Progress(kOne)}));
    LibraryImage expected = LibraryOf({kSeven});
    // After a no, the refused variant leaves no bytes at all, so only kOne is put after kSeven.
    if (c.replaced) expected.Put(changed);
    expected.Put(kOne).Close();
    EXPECT_EQ(work_.Read("LIB.VAR"), expected.Bytes()) << c.answer;
  }
}

TEST_F(AddTest, TheSameNumberTwiceInOneTextAsksTheSecondTime) {
  Variant again = kSeven;
  again.graded = false;
  // The y creates the library and the n answers the replace question. A variant stored earlier in
  // the same run counts as existing, so the second 7 asks although the library was new.
  RunResult run = Add(SourceText({kSeven, again}), "yn");
  EXPECT_TRUE(Ran(
      run, 0,
      {say::AddHeading("LIB.VAR"), say::CreateQuestion("LIB.VAR") + "y", say::Creating("LIB.VAR"),
       Progress(kSeven) + Progress(again) + say::ReplaceQuestion(7) + "n"}));
  // The first version stays, because the second was declined.
  EXPECT_EQ(work_.Read("LIB.VAR"), LibraryOf({kSeven}).Bytes());
}

TEST_F(AddTest, AReplacedRecordStaysAsDeadBytes) {
  StartWithSeven();
  // The same variant is stored again, so any change in the file comes from the act of replacing
  // and not from new content.
  Add(SourceText({kSeven}), "y");
  LibraryImage expected = LibraryOf({kSeven});
  expected.Put(kSeven).Close();
  EXPECT_EQ(work_.Read("LIB.VAR"), expected.Bytes());
  // The new record goes behind the old one instead of over it. The file grows by the 28 bytes of
  // one record, from 68 to 96.
  EXPECT_EQ(work_.Read("LIB.VAR").size(), LibraryOf({kSeven}).Bytes().size() + 28);
}

TEST_F(AddTest, ATextWithoutVariantsStoresNothing) {
  // Character 26 ends the text, so the word after it in the third text is not parsed and raises no
  // error.
  for (std::string text : {"", "\x1A", "\x1A\r\nignored"}) {
    RunResult run = Add(text, "y");
    EXPECT_TRUE(Ran(run, 0,
                    {say::AddHeading("LIB.VAR"), say::CreateQuestion("LIB.VAR") + "y",
                     say::Creating("LIB.VAR")}));
    EXPECT_EQ(work_.Read("LIB.VAR"), "");  // a new library closed unchanged stays empty
    StartWithSeven();
    // No answer is needed now that the library exists, and adding nothing must leave its bytes as
    // they were.
    EXPECT_EQ(Add(text).exit_code, 0);
    EXPECT_EQ(work_.Read("LIB.VAR"), LibraryOf({kSeven}).Bytes());
    // The next pass expects the create question again, which comes only when the file is missing.
    std::remove(work_.Path("LIB.VAR").c_str());
  }
}

TEST_F(AddTest, MissingSourceNameComesAfterTheOpening) {
  StartWithSeven();
  // The source name is checked only after the library has been opened, so the heading and the
  // opening line come before the error.
  EXPECT_TRUE(Ran(work_.Run({"a", "LIB.VAR"}), 1,
                  {say::AddHeading("LIB.VAR"), say::Opening("LIB.VAR"),
                   Str("Не задано имя входного текстового файла!"_cp866)}));
  EXPECT_EQ(work_.Read("LIB.VAR"), LibraryOf({kSeven}).Bytes());

  // A missing library is created first, and removed again by the error exit.
  RunResult created = work_.Run({"a", "NEW.VAR"}, "y");
  EXPECT_TRUE(
      Ran(created, 1,
          {say::AddHeading("NEW.VAR"), say::CreateQuestion("NEW.VAR") + "y",
           say::Creating("NEW.VAR"), Str("Не задано имя входного текстового файла!"_cp866)}));
  EXPECT_FALSE(work_.Exists("NEW.VAR"));
  // The list command confirms from the program's side that the library is gone.
  EXPECT_TRUE(Ran(work_.Run({"l", "NEW.VAR"}), 1, {say::NotFound("NEW.VAR")}));
}

// Names are case-sensitive: the message names the file as typed, even
// when a file of the name in lower case is there.
TEST_F(AddTest, SourceThatCannotBeOpenedIsLineZero) {
  StartWithSeven();
  std::string name = Str("ТЕКСТ.TXT"_cp866);
  // The lower-case file holds a valid text, so a lookup that ignored case would succeed and the
  // test would fail.
  work_.Write(Str("текст.txt"_cp866), SourceText({kOne}));
  RunResult run = work_.Run({"a", "LIB.VAR", name});
  // The error carries line number 0 because no line had been read when the open failed.
  EXPECT_TRUE(Ran(run, 1,
                  {say::AddHeading("LIB.VAR"), say::Opening("LIB.VAR"),
                   say::LineError(0, Join({"Ошибка открытия файла ТЕКСТ.TXT!"_cp866}))}));
  EXPECT_EQ(work_.Read("LIB.VAR"), LibraryOf({kSeven}).Bytes());
}

TEST_F(AddTest, HeadingShowsTheNameAsTypedWithItsPath) {
  testsupport::TempDir other;
  std::string name = other / "Sub.Var";
  work_.Write("src.txt", SourceText({kSeven}));
  // The capital A works as the command letter too, and a capital Y as the answer.
  RunResult run = work_.Run({"A", name, "src.txt"}, "Y");
  EXPECT_TRUE(Ran(run, 0,
                  {say::AddHeading(name), say::CreateQuestion(name) + "Y", say::Creating(name),
                   Progress(kSeven)}));
  // The library lies in the second temporary directory, so it is read by its own name and not
  // through work_.
  EXPECT_EQ(ReadFile(name), LibraryOf({kSeven}).Bytes());
}

TEST_F(AddTest, CreatingInAMissingDirectoryFails) {
  // No src.txt is written here. The error expected is the library's, which shows that creation
  // fails before the source is opened.
  RunResult run = work_.Run({"a", "no/such/LIB.VAR", "src.txt"}, "y");
  EXPECT_TRUE(Ran(run, 1,
                  {say::AddHeading("no/such/LIB.VAR"), say::CreateQuestion("no/such/LIB.VAR") + "y",
                   say::Creating("no/such/LIB.VAR"), say::FileError("no/such/LIB.VAR")}));
}

// ---- Errors of the source text ----

struct ParseCase {
  // Names the case in the trace of a failed check.
  const char* what;
  std::string text;
  // Counted from 1 within this text alone; the test adds kGoodLines when a good variant comes
  // first.
  int line;
  // Only the reason; say::LineError joins it to the line number.
  std::string message;
};

// A complete first variant, then a second one that goes wrong.
std::string Good() {
  return VariantText(kOne);
}
// Must equal the number of lines in VariantText(kOne). If kOne changes its length, this changes
// with it, and so do the literal 19 and 14 in the tests below.
const int kGoodLines = 13;

std::vector<ParseCase> ParseCases() {
  const std::string bad_number = Str("неверно задан номер варианта"_cp866);
  const std::string no_grade = Str("нет признака оценки"_cp866);
  const std::string bad_examples = Str("неверно задано число примеров"_cp866);
  const std::string empty = Str("строка не должна быть пустой"_cp866);
  const std::string bad_errors = Str("неверно задано число ошибок в примере"_cp866);
  const std::string read_failure = Str("сбой при чтении файла"_cp866);
  const std::string too_far = Str("заданная позиция больше длины строки"_cp866);
  const std::string modifier = Str("неправильный модификатор"_cp866);
  const std::string negative = Str("заданная позиция меньше нуля"_cp866);
  const std::string no_mark = Str("не задан символ ошибки"_cp866);
  const std::string ends = Str("текст кончается внутри примера"_cp866);
  const std::string head = "a b 5\r\n+\r\n1\r\n0123456789\r\n";
  return {
      {"two words in the header", "Variant 5\r\n+\r\n0\r\n", 1, bad_number},
      {"header number not a number", "a b c\r\n+\r\n0\r\n", 1, bad_number},
      {"empty line after the last variant", "a b 5\r\n+\r\n0\r\n\r\n", 4, bad_number},
      {"empty grade line", "a b 5\r\n\r\n0\r\n", 2, no_grade},
      {"grade without its sign", "a b 5\r\nnote\r\n0\r\n", 2, no_grade},
      {"example count with words", Join({"a b 5\r\n+\r\n3 примера\r\n"_cp866}), 3, bad_examples},
      {"blank sentence", "a b 5\r\n+\r\n1\r\n   \r\n1\r\n", 4, empty},
      {"error count 0", head + "0\r\n", 5, bad_errors},
      {"error count 21", head + "21\r\n", 5, bad_errors},
      {"error count a word", head + "x\r\n", 5, bad_errors},
      {"position not a number", head + "1\r\nx 1\r\n", 6, read_failure},
      {"position beyond the sentence", head + "1\r\n10 0\r\nx\r\n", 6, too_far},
      {"modifier 4", head + "1\r\n9 4\r\nx\r\n", 6, modifier},
      {"modifier -1", head + "1\r\n9 -1\r\nx\r\n", 6, modifier},
      {"negative position", head + "1\r\n-1 0\r\nx\r\n", 6, negative},
      {"position and modifier both wrong", head + "1\r\n-5 7\r\nx\r\n", 6, negative},
      {"empty mark line", head + "2\r\n1 0\r\n\r\n2 0\r\ny\r\n", 7, no_mark},
      {"empty mark line at the end", head + "1\r\n1 0\r\n\r\n", 7, no_mark},
      {"ends after the sentence", head, 5, ends},
      {"ends after the error count", head + "2\r\n", 6, ends},
      {"ends after a position line", head + "2\r\n1 0\r\n", 7, ends},
      {"ends before the second error", head + "2\r\n1 0\r\nx\r\n", 8, ends},
      {"ends at an end-of-file character", head + "1\r\n1 0\r\n\x1A", 7, ends},
      {"ends on a position line without a line end", head + "1\r\n1 0", 7, ends},
  };
}

TEST_F(AddTest, EveryParseErrorNamesItsLineAndStoresNothing) {
  for (const ParseCase& c : ParseCases()) {
    SCOPED_TRACE(c.what);
    // Each text runs alone and again behind a complete variant. The second run shows that the line
    // count goes on across variants and that a variant already stored is taken back.
    for (bool after_good : {false, true}) {
      StartWithSeven();
      std::string text = after_good ? Good() + c.text : c.text;
      // For "modifier 4" this gives 6 alone and 13 + 6 = 19 after the good variant.
      int line = after_good ? kGoodLines + c.line : c.line;
      RunResult run = Add(text);
      EXPECT_EQ(run.exit_code, 1);
      std::string last = say::LineError(line, c.message) + "\r\n";
      // Stops the test if the output is too short, because the unsigned subtraction below would
      // wrap and substr would throw.
      ASSERT_GE(run.output.size(), last.size());
      // Only the end is compared, since the progress shown before it differs from case to case.
      EXPECT_EQ(run.output.substr(run.output.size() - last.size()), last) << ShowHex(run.output);
      EXPECT_EQ(work_.Read("LIB.VAR"), LibraryOf({kSeven}).Bytes());
      EXPECT_FALSE(work_.Exists("LIB.VAR-journal"));
    }
  }
}

TEST_F(AddTest, ParseErrorOutputInFull) {
  StartWithSeven();
  // The fault is on the sixth line of the second variant, hence 13 + 6 = 19 in the message. The
  // example's progress ends in a carriage return without a line feed, so the error follows it
  // directly.
  RunResult run = Add(Good() + "a b 5\r\n+\r\n1\r\n0123456789\r\n1\r\n10 0\r\nx\r\n");
  EXPECT_TRUE(Ran(run, 1,
                  {say::AddHeading("LIB.VAR"), say::Opening("LIB.VAR"),
                   Progress(kOne) + Join({"Вариант 5\r\nПример 1\r"_cp866}) +
                       say::LineError(19, "заданная позиция больше длины строки"_cp866)}));
}

TEST_F(AddTest, TextsTheGrammarAccepts) {
  struct Case {
    const char* what;
    std::string text;
    // What the library must hold afterwards, as its only variant.
    Variant variant;
  };
  // These pin down where the parser is lenient. The number is the third word of the header and is
  // kept in 16 bits: 70000 - 65536 = 4464, and -1 becomes 65535. Words may follow the error count,
  // though not the example count. After the mark, leading blanks are dropped and at most four
  // characters kept, so "abcdef" gives "abcd". Fewer examples than announced are accepted when the
  // text ends between examples.
  const Case cases[] = {
      {"last line without a line end",
       "a b 5\r\n+\r\n1\r\nabc\r\n1\r\n2 0\r\nx",
       {5, true, "", {{"abc", {{2, 0, 'x', ""}}}}}},
      {"last line ended by character 26",
       "a b 5\r\n+\r\n1\r\nabc\r\n1\r\n2 0\r\nx\x1A",
       {5, true, "", {{"abc", {{2, 0, 'x', ""}}}}}},
      {"header with leading blanks",
       "  a   b   12   c\r\n- note \r\n0\r\n",
       {12, false, "note", {}}},
      {"number 70000 is 4464", "a b 70000\r\n+\r\n0\r\n", {4464, true, "", {}}},
      {"number -1 is 65535", "a b -1\r\n+\r\n0\r\n", {65535, true, "", {}}},
      {"more examples announced than follow",
       "a b 5\r\n+\r\n3\r\nabc\r\n1\r\n0 0\r\nx\r\n",
       {5, true, "", {{"abc", {{0, 0, 'x', ""}}}}}},
      {"error count with words",
       Join({"a b 5\r\n+\r\n1\r\nabc\r\n1 ошибка\r\n0 3\r\nxabcdef\r\n"_cp866}),
       {5, true, "", {{"abc", {{0, 3, 'x', "abcd"}}}}}},
      {"tail with inner blanks",
       "a b 5\r\n+\r\n1\r\nabc\r\n1\r\n0 0\r\nx  a b  \r\n",
       {5, true, "", {{"abc", {{0, 0, 'x', "a b "}}}}}},
      {"sentence trimmed",
       "a b 5\r\n+\r\n1\r\n  abc  \r\n1\r\n2 0\r\nx\r\n",
       {5, true, "", {{"abc", {{2, 0, 'x', ""}}}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Most of the cases share number 5, so a library left from the pass before would bring up the
    // replace question instead of the create question.
    std::remove(work_.Path("LIB.VAR").c_str());
    RunResult run = Add(c.text, "y");
    EXPECT_EQ(run.exit_code, 0) << ShowHex(run.output);
    EXPECT_EQ(work_.Read("LIB.VAR"), LibraryOf({c.variant}).Bytes())
        << ShowHex(work_.Read("LIB.VAR"));
  }
}

TEST_F(AddTest, OutputRedirectedToAFileIsTheSame) {
  StartWithSeven();
  Variant changed = kSeven;
  changed.graded = false;
  work_.Write("src.txt", SourceText({kOne, changed}));
  testsupport::RunOptions options;
  options.directory = work_.path();
  options.input = "y";
  // Both runs below write to this file, and the second comparison expects only the second run's
  // output in it.
  options.output_file = work_.Path("out.txt");
  RunResult run = testsupport::RunKelvor({"a", "LIB.VAR", "src.txt"}, options);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(work_.Read("out.txt"),
            Output({say::AddHeading("LIB.VAR"), say::Opening("LIB.VAR"),
                    Progress(kOne) + Progress(changed) + say::ReplaceQuestion(7) + "y"}));

  // An error exit's line reaches the file too.
  StartWithSeven();
  work_.Write("src.txt", VariantText(kOne) + "a b\r\n");
  run = testsupport::RunKelvor({"a", "LIB.VAR", "src.txt"}, options);
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(work_.Read("out.txt"),
            Output({say::AddHeading("LIB.VAR"), say::Opening("LIB.VAR"),
                    Progress(kOne) + say::LineError(14, "неверно задан номер варианта"_cp866)}));
}

// Answers from a file are read in blocks, yet each question still takes
// the next one, and the run leaves the file just after the last answer it
// took, for whoever reads on.
TEST_F(AddTest, AnswersFromAFileLeaveTheRestToTheNextReader) {
  Variant seven = kSeven;
  seven.note = "changed";
  Variant one = kOne;
  one.note = "changed";
  work_.Write("LIB.VAR", LibraryOf({kSeven, kOne}).Bytes());
  work_.Write("src.txt", SourceText({seven, one}));
  // The rest begins with two more valid answers, so a program that took one too many would leave a
  // visible gap. Its length gives a block read plenty to pick up beyond the two answers.
  const std::string rest = "yy" + std::string(9000, 'x') + "\r\n";
  work_.Write("answers.txt", "ny" + rest);
  testsupport::RunOptions options;
  options.directory = work_.path();
  options.program = "/bin/sh";
  // The shell opens answers.txt once for both commands, so they share one file offset, and cat
  // prints from wherever the program left it. The argument after the script becomes $0, which is
  // how the program's path gets in.
  RunResult run = testsupport::RunKelvor(
      {"-c", "{ \"$0\" a LIB.VAR src.txt; cat; } < answers.txt", testsupport::KelvorPath()},
      options);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.output, Output({say::AddHeading("LIB.VAR"), say::Opening("LIB.VAR"),
                                Progress(seven) + say::ReplaceQuestion(7) + "n",
                                Progress(one) + say::ReplaceQuestion(1) + "y"}) +
                            rest);
  LibraryImage expected = LibraryOf({kSeven, kOne});
  // The n kept the old 7 and the y replaced 1, so one record is added and the old record of 1
  // stays in front of it.
  expected.Put(one).Close();
  EXPECT_EQ(work_.Read("LIB.VAR"), expected.Bytes()) << ShowHex(work_.Read("LIB.VAR"));
}

// A library made by the run and then taken back is removed: the run leaves
// no file behind.
TEST_F(AddTest, ANewLibraryTakenBackIsRemoved) {
  // Two variants are stored before the faulty header, so there is something to take back before
  // the file is removed.
  RunResult run = Add(VariantText(kOne) + VariantText(kTwo) + "a b\r\n", "y");
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_FALSE(work_.Exists("LIB.VAR"));
  EXPECT_FALSE(work_.Exists("LIB.VAR-journal"));
  EXPECT_TRUE(Ran(work_.Run({"l", "LIB.VAR"}), 1, {say::NotFound("LIB.VAR")}));

  // An empty library that was there before is not the run's to remove.
  work_.Write("LIB.VAR", "");
  EXPECT_EQ(Add(VariantText(kOne) + "a b\r\n").exit_code, 1);
  EXPECT_EQ(work_.Read("LIB.VAR"), "");
}

// ---- The questions at a real terminal ----

class AddAtTerminalTest : public AddTest {
 protected:
  // Returns while the program is still running, unlike Add. The caller waits for a question,
  // types, calls Wait for the exit code and then reads the screen, so it must keep the session
  // until then.
  std::unique_ptr<testsupport::PtySession> Start(const std::string& source) {
    work_.Write("src.txt", source);
    testsupport::PtyOptions options;
    options.directory = work_.path();
    return std::make_unique<testsupport::PtySession>(
        std::vector<std::string>{"a", "LIB.VAR", "src.txt"}, options);
  }
};

TEST_F(AddAtTerminalTest, TheCreateQuestion) {
  struct Case {
    // The echo is what the screen shows for the keys, which can differ from the bytes sent: Escape
    // appears as ^[.
    std::string keys, echo;
    bool created;
  };
  // In the last case the digit, the byte A0, the Up arrow and F1 are all passed over without an
  // echo until N answers. An Escape byte that begins a key sequence must not count as the Escape
  // key, which would refuse.
  const Case cases[] = {{"y", "y", true},
                        {"Y", "Y", true},
                        {"n", "n", false},
                        {"\x1B", "^[", false},
                        {"5\xA0\x1B[A\x1BOPN", "N", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(ShowHex(c.keys));
    std::remove(work_.Path("LIB.VAR").c_str());
    auto session = Start(SourceText({kSeven}));
    ASSERT_TRUE(session->WaitFor(say::CreateQuestion("LIB.VAR")));
    // Both waits are needed before typing: a key sent too early could be taken by the terminal's
    // line mode, which holds it back until Enter and echoes it itself.
    ASSERT_TRUE(session->WaitForKeyMode());
    session->Type(c.keys);
    EXPECT_EQ(session->Wait(), c.created ? 0 : 1);
    // A refusal ends with one line, while a yes goes on to the creating line and the variant's
    // progress.
    std::vector<std::string> last{say::kRefused};
    if (c.created) last = {say::Creating("LIB.VAR"), Progress(kSeven)};
    EXPECT_EQ(
        session->Screen(),
        Output(Rows({say::AddHeading("LIB.VAR"), say::CreateQuestion("LIB.VAR") + c.echo}, last)))
        << ShowHex(session->Screen());
    EXPECT_EQ(work_.Exists("LIB.VAR"), c.created);
    if (c.created) {
      EXPECT_EQ(work_.Read("LIB.VAR"), LibraryOf({kSeven}).Bytes());
    }
  }
}

TEST_F(AddAtTerminalTest, TheReplaceQuestion) {
  Variant changed = kSeven;
  changed.note = "changed";
  for (std::string key : {"y", "n"}) {
    SCOPED_TRACE(key);
    StartWithSeven();
    auto session = Start(SourceText({changed, kOne}));
    ASSERT_TRUE(session->WaitFor(say::ReplaceQuestion(7)));
    ASSERT_TRUE(session->WaitForKeyMode());
    session->Type(key);
    // Either answer ends in 0, as in the batch job.
    EXPECT_EQ(session->Wait(), 0);
    EXPECT_EQ(session->Screen(),
              Output({say::AddHeading("LIB.VAR"), say::Opening("LIB.VAR"),
                      Progress(changed) + say::ReplaceQuestion(7) + key, Progress(kOne)}));
    LibraryImage expected = LibraryOf({kSeven});
    if (key == "y") expected.Put(changed);
    EXPECT_EQ(work_.Read("LIB.VAR"), expected.Put(kOne).Close().Bytes());
  }
}

// A run ended at the question takes back the variants it stored before.
TEST_F(AddAtTerminalTest, ABreakOrASignalAtTheQuestionRollsBack) {
  const std::string before = LibraryOf({kSeven}).Bytes();
  for (const Ending& ending : kBreaks) {
    SCOPED_TRACE(ShowHex(ending.what));
    StartWithSeven();
    // kOne and kTwo are stored by the time kSeven raises the question, so the rollback has real
    // work to do; kTen is not reached.
    auto session = Start(SourceText({kOne, kTwo, kSeven, kTen}));
    ASSERT_TRUE(session->WaitFor(say::ReplaceQuestion(7)));
    ASSERT_TRUE(session->WaitForKeyMode());
    ending.act(*session);
    // The status 255 sets a break or signal apart from the 1 of a refusal or an error.
    EXPECT_EQ(session->Wait(), 255);
    EXPECT_EQ(work_.Read("LIB.VAR"), before) << ShowHex(work_.Read("LIB.VAR"));
    EXPECT_FALSE(work_.Exists("LIB.VAR-journal"));
    // Listing proves that the restored library can still be opened and holds its one variant.
    EXPECT_TRUE(Ran(work_.Run({"l", "LIB.VAR"}), 0,
                    Rows(say::ListStart("LIB.VAR", 1), {"  7     +    ab"})));
  }
}

// In a library the run created, what it stored is taken back, and then the
// file it made goes too.
TEST_F(AddAtTerminalTest, ABreakOrASignalInALibraryTheRunCreatedRemovesIt) {
  Variant changed = kSeven;
  changed.note = "changed";
  for (const Ending& ending : kBreaks) {
    SCOPED_TRACE(ShowHex(ending.what));
    std::remove(work_.Path("LIB.VAR").c_str());
    // The third variant repeats the number of the first, which brings up the replace question in a
    // library that began empty, with two variants already stored.
    auto session = Start(SourceText({kSeven, kOne, changed}));
    ASSERT_TRUE(session->WaitFor(say::CreateQuestion("LIB.VAR")));
    ASSERT_TRUE(session->WaitForKeyMode());
    session->Type("y");
    ASSERT_TRUE(session->WaitFor(say::ReplaceQuestion(7)));
    ASSERT_TRUE(session->WaitForKeyMode());
    ending.act(*session);
    EXPECT_EQ(session->Wait(), 255);
    EXPECT_FALSE(work_.Exists("LIB.VAR"));
    EXPECT_FALSE(work_.Exists("LIB.VAR-journal"));
  }
}

TEST_F(AddAtTerminalTest, CtrlCAtTheCreateQuestionMakesNoFile) {
  auto session = Start(SourceText({kSeven}));
  // Key mode begins before the question is written: the break comes once
  // the question is on the screen and the program waits for a key.
  ASSERT_TRUE(session->WaitForKeyMode());
  ASSERT_TRUE(session->WaitFor(say::CreateQuestion("LIB.VAR")));
  session->Type("\x03");
  EXPECT_EQ(session->Wait(), 255);
  // The break is echoed as ^C and ends the line; no refusal message follows, unlike after Escape.
  EXPECT_EQ(session->Screen(), say::kBanner + say::AddHeading("LIB.VAR") + "\r\n" +
                                   say::CreateQuestion("LIB.VAR") + "^C\r\n");
  EXPECT_FALSE(work_.Exists("LIB.VAR"));
}

// ---- Writes that fail ----

// The stream is checked after each variant: the run stops at the first
// one whose record could not be written, and takes back the ones before.
TEST_F(AddTest, AFailedWriteStopsAtTheVariantItHappenedIn) {
  // Records of 72 bytes, more of them than the library's 32 KB buffer
  // holds, so that it is written out while the add goes on.
  std::vector<Variant> variants;
  // 600 records of 72 bytes make 43200, well over the 32768 of the buffer. The numbers pass over
  // 7, which the library already holds, so that one meets the replace question; the count below
  // looks only for progress lines.
  for (int i = 1; i <= 600; ++i) {
    variants.push_back({static_cast<std::uint16_t>(i), true, std::string(60, 'n'), {}});
  }
  const std::string bytes = LibraryOf({kSeven}).Bytes();
  // Puts both files into their starting state, so that RunFailing can set up a run itself.
  auto prepare = [&] {
    work_.Write("LIB.VAR", bytes);
    work_.Write("src.txt", SourceText(variants));
  };
  RunResult run =
      RunFailing(work_, prepare, {"a", "LIB.VAR", "src.txt"}, {"write", "LIB.VAR"}, "enospc");
  EXPECT_EQ(run.exit_code, 1);
  std::size_t shown = 0;
  // Counts how many variants, from the first on, got as far as showing their progress.
  while (shown < variants.size() &&
         run.output.find(Progress(variants[shown])) != std::string::npos) {
    ++shown;
  }
  // More than one shows that the failure came after earlier variants had gone through, and fewer
  // than 600 that the run did not carry on to the end.
  EXPECT_GT(shown, 1u);
  EXPECT_LT(shown, variants.size());
  // The error must follow the progress of the last variant shown, with nothing in between.
  EXPECT_TRUE(
      run.output.ends_with(Progress(variants[shown - 1]) + say::FileError("LIB.VAR") + "\r\n"))
      << ShowHex(run.output);
  EXPECT_EQ(work_.Read("LIB.VAR"), bytes);
  EXPECT_FALSE(work_.Exists("LIB.VAR-journal"));
}

// A signal in the middle of a long run, with records already written over
// the old index: the library gets its old bytes back.
TEST_F(AddAtTerminalTest, ASignalWhileStoringRollsBack) {
  std::vector<Variant> variants;
  // The numbers 1000 to 10999 avoid 7, so no question interrupts the run. Ten thousand progress
  // lines are meant to be more than the terminal can hold unread, which keeps the program from
  // finishing before the signal.
  for (int i = 1000; i < 11000; ++i)
    variants.push_back({static_cast<std::uint16_t>(i), true, "n", {}});
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal_number);
    StartWithSeven();
    auto session = Start(SourceText(variants));
    // Variant 1400 on the screen means that hundreds of records have been handled before the
    // signal is sent.
    ASSERT_TRUE(session->WaitFor(Progress(variants[400])));
    session->Signal(signal_number);  // the screen is not read on: the run is held at its output
    EXPECT_EQ(session->Wait(), 255);
    EXPECT_EQ(session->Screen().find(Progress(variants.back())), std::string::npos);  // cut short
    EXPECT_EQ(work_.Read("LIB.VAR"), LibraryOf({kSeven}).Bytes());
    EXPECT_FALSE(work_.Exists("LIB.VAR-journal"));
  }
}

}  // namespace
}  // namespace kelvor::e2e
