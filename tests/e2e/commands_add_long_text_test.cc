// The add of a long source text, whose variants a helper thread reads
// ahead: whatever follows a long run of good variants (an error, a Ctrl-Z,
// a last line without its line end, a character the code page lacks, a
// variant longer than what is read ahead at once, a variant the library
// holds), the run says and stores exactly what the line-by-line reading
// says and stores, in every line end and in UTF-8.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/library_fixtures.h"
#include "support/pty_session.h"

namespace kelvor::e2e {
namespace {

// Variant i of the long run: eight examples of two marks each, about 900
// bytes of text.
Variant LongRunVariant(int i) {
  std::vector<Example> examples;
  for (int k = 0; k < 8; ++k) {
    std::string sentence = Str("Предложение "_cp866) + std::to_string(k) + " of variant " +
                           std::to_string(i) + ", long enough to be a line of an exercise.";
    examples.push_back({sentence, {{k, k % 4, 'a', "tl"}, {k + 9, 0, 'b', ""}}});
  }
  return {static_cast<std::uint16_t>(i), i % 2 == 0, "note " + std::to_string(i), examples};
}

// 1400 variants: a text of more than a MiB.
const std::vector<Variant>& LongRun() {
  static const std::vector<Variant> run = [] {
    std::vector<Variant> variants;
    for (int i = 1; i <= 1400; ++i) variants.push_back(LongRunVariant(i));
    return variants;
  }();
  return run;
}

// The lines of the long run's text: each variant has 3 + 8 * (2 + 2 * 2).
constexpr int kLongRunLines = 1400 * (3 + 8 * 6);
// The number an error gives the line after `more` lines of the long run's:
// the count wraps at 65536, as it always has.
int LineAfterLongRun(int more) {
  return (kLongRunLines + more) % 65536;
}

struct LongTextForm {
  const char* what;
  std::string (*make)(const std::string& cp866);
};

const LongTextForm kLongTextForms[] = {
    {"CP866 CR LF", [](const std::string& t) { return t; }},
    {"CP866 LF", [](const std::string& t) { return WithLineEnds(t, "\n"); }},
    {"CP866 CR", [](const std::string& t) { return WithLineEnds(t, "\r"); }},
    {"UTF-8 CR LF", [](const std::string& t) { return Cp866ToUtf8ByLibc(t); }},
    {"UTF-8 LF with a byte order mark",
     [](const std::string& t) {
       return "\xEF\xBB\xBF" + Cp866ToUtf8ByLibc(WithLineEnds(t, "\n"));
     }},
};

class LongTextTest : public ::testing::Test {
 protected:
  RunResult AddToNew(const std::string& text, const std::string& answers = "y") {
    std::remove(work_.Path("LIB.VAR").c_str());
    work_.Write("src.txt", text);
    return work_.Run({"a", "LIB.VAR", "src.txt"}, answers);
  }
  static std::vector<std::string> NewLibraryLines(const std::vector<Variant>& variants) {
    std::vector<std::string> lines{say::AddHeading("LIB.VAR"), say::CreateQuestion("LIB.VAR") + "y",
                                   say::Creating("LIB.VAR")};
    for (const Variant& v : variants) lines.push_back(Progress(v));
    return lines;
  }

  Workdir work_;
};

// Texts that add whole: the long run, then what ends it.
TEST_F(LongTextTest, WhatEndsALongTextAddsAsTheLineByLineReadingDoes) {
  struct Ending {
    const char* what;
    std::string tail;  // CP866 CR LF, after the long run
    std::vector<Variant> more;
  };
  const Variant last{1401, true, "last", {{"abc", {{2, 0, 'x', ""}}}}};
  const std::vector<Ending> endings = {
      {"nothing", "", {}},
      {"a Ctrl-Z and bytes behind it",
       "\x1A"
       "garbage\r\n",
       {}},
      {"a last line without its line end",
       "a b 1401\r\n+ last\r\n1\r\nabc\r\n1\r\n2 0\r\nx",
       {last}},
      {"a variant announcing more examples than it has",
       "a b 1401\r\n+ last\r\n3\r\nabc\r\n1\r\n2 0\r\nx\r\n",
       {last}},
  };
  for (const LongTextForm& form : kLongTextForms) {
    for (const Ending& ending : endings) {
      SCOPED_TRACE(std::string(form.what) + ", " + ending.what);
      std::vector<Variant> all = LongRun();
      all.insert(all.end(), ending.more.begin(), ending.more.end());
      RunResult run = AddToNew(form.make(SourceText(LongRun()) + ending.tail));
      EXPECT_TRUE(Ran(run, 0, NewLibraryLines(all)));
      EXPECT_TRUE(SameBytes(work_.Read("LIB.VAR"), LibraryOf(all).Bytes()));
    }
  }
}

// An error far into a long text names its line as it would near the start,
// and the library keeps nothing of the run.
TEST_F(LongTextTest, AnErrorAfterALongRunNamesItsLineAndStoresNothing) {
  struct Failing {
    const char* what;
    std::string tail;
    int line;  // after the long run's lines
    std::string message;
  };
  const std::string head = "a b 1401\r\n+\r\n1\r\n0123456789\r\n";
  const std::vector<Failing> failing = {
      {"an empty line after the last variant", "\r\n", 1,
       Str("неверно задан номер варианта"_cp866)},
      {"a position beyond the sentence", head + "1\r\n10 0\r\nx\r\n", 6,
       Str("заданная позиция больше длины строки"_cp866)},
      {"a Ctrl-Z inside a variant", head + "1\r\n1 0\r\n\x1A", 7,
       Str("текст кончается внутри примера"_cp866)},
  };
  for (const LongTextForm& form : kLongTextForms) {
    for (const Failing& f : failing) {
      SCOPED_TRACE(std::string(form.what) + ", " + f.what);
      work_.Write("LIB.VAR", LibraryOf({kSeven}).Bytes());
      work_.Write("src.txt", form.make(SourceText(LongRun()) + f.tail));
      RunResult run = work_.Run({"a", "LIB.VAR", "src.txt"});
      EXPECT_EQ(run.exit_code, 1);
      const std::string end = say::LineError(LineAfterLongRun(f.line), f.message) + "\r\n";
      ASSERT_GE(run.output.size(), end.size());
      EXPECT_EQ(run.output.substr(run.output.size() - end.size()), end);
      EXPECT_EQ(work_.Read("LIB.VAR"), LibraryOf({kSeven}).Bytes());
      EXPECT_FALSE(work_.Exists("LIB.VAR-journal"));
    }
  }
}

// A write of the library that fails far into a long text, where the
// records read ahead go to the file in runs from where the helper put
// them: the add stops at the variant being stored, says why, and the
// library gets its old bytes back.
TEST_F(LongTextTest, AFailedWriteFarIntoALongTextStopsAtItsVariantAndTakesTheRunBack) {
  const std::string bytes = LibraryOf({kSeven}).Bytes();
  auto prepare = [&] {
    work_.Write("LIB.VAR", bytes);
    work_.Write("src.txt", SourceText(LongRun()));
  };
  const std::vector<std::string> arguments = {"a", "LIB.VAR", "src.txt"};
  prepare();
  std::vector<std::string> writes;  // the library's, as the trace numbers them
  for (const std::string& line : work_.Traced(arguments)) {
    if (line.find(" write ") != std::string::npos && line.ends_with("/LIB.VAR")) {
      writes.push_back(line.substr(0, line.find(' ') + 1));
    }
  }
  ASSERT_GE(writes.size(), 4u);
  // The third write, in the first runs, and the last but one, of the last
  // run: the index and the header come last.
  for (const std::string& failing : {writes[2], writes[writes.size() - 3]}) {
    SCOPED_TRACE(failing);
    auto picks = [&](const std::string& line) { return line.starts_with(failing); };
    RunResult run = RunFailing(work_, prepare, arguments, picks, "enospc");
    EXPECT_EQ(run.exit_code, 1);
    std::size_t shown = 0;
    while (shown < LongRun().size() &&
           run.output.find(Progress(LongRun()[shown])) != std::string::npos) {
      ++shown;
    }
    EXPECT_GT(shown, 100u);
    EXPECT_TRUE(
        run.output.ends_with(Progress(LongRun()[shown - 1]) + say::FileError("LIB.VAR") + "\r\n"))
        << ShowHex(run.output.substr(run.output.size() -
                                     std::min<std::size_t>(200, run.output.size())));
    EXPECT_EQ(work_.Read("LIB.VAR"), bytes);
    EXPECT_FALSE(work_.Exists("LIB.VAR-journal"));
  }
}

// A character the code page lacks, far into a UTF-8 text: the error of its
// line.
TEST_F(LongTextTest, ACharacterOutsideTheCodePageFarIntoAUtf8TextIsTheErrorOfItsLine) {
  const std::string text = Cp866ToUtf8ByLibc(SourceText(LongRun())) +
                           "a b 1401\r\n+ \xE2\x82\xAC\r\n0\r\n";  // the euro sign
  work_.Write("LIB.VAR", LibraryOf({kSeven}).Bytes());
  work_.Write("src.txt", text);
  RunResult run = work_.Run({"a", "LIB.VAR", "src.txt"});
  EXPECT_EQ(run.exit_code, 1);
  const std::string end = say::LineError(LineAfterLongRun(2),
                                         Str("символ, которого нет в кодовой странице 866"_cp866)) +
                          "\r\n";
  ASSERT_GE(run.output.size(), end.size());
  EXPECT_EQ(run.output.substr(run.output.size() - end.size()), end);
  EXPECT_EQ(work_.Read("LIB.VAR"), LibraryOf({kSeven}).Bytes());
}

// A long text that looks like UTF-8 until its last line, where a byte no
// UTF-8 holds makes all of it a text of code page 866, read as it is.
TEST_F(LongTextTest, ATextThatIsNoUtf8OnlyAtItsEndIsReadAsItIs) {
  std::vector<Variant> variants = LongRun();
  for (Variant& v : variants) {
    for (Example& e : v.examples)
      e.text = Cp866ToUtf8ByLibc(e.text);  // the bytes of UTF-8, as they are
  }
  variants.push_back({1401, true, "\xFF", {}});
  const std::string text = Cp866ToUtf8ByLibc(SourceText(LongRun())) + "a b 1401\r\n+ \xFF\r\n0\r\n";
  for (const char* line_end : {"\r\n", "\n"}) {
    SCOPED_TRACE(line_end);
    RunResult run = AddToNew(WithLineEnds(text, line_end));
    EXPECT_TRUE(Ran(run, 0, NewLibraryLines(variants)));
    EXPECT_TRUE(SameBytes(work_.Read("LIB.VAR"), LibraryOf(variants).Bytes()));
  }
}

// A variant longer than what is read ahead at once, in the middle of a
// long text, and the variants after it.
TEST_F(LongTextTest, AVariantOfMoreThanHalfAMegabyteInTheMiddleAddsWithTheRest) {
  Variant huge{2000, false, "huge", {}};
  for (int k = 0; k < 3000; ++k) {
    huge.examples.push_back(
        {std::string(200, static_cast<char>('a' + k % 26)), {{k % 200, 0, 'q', ""}}});
  }
  std::vector<Variant> all(LongRun().begin(), LongRun().begin() + 700);
  all.push_back(huge);
  all.insert(all.end(), LongRun().begin() + 700, LongRun().end());
  for (const LongTextForm& form : kLongTextForms) {
    SCOPED_TRACE(form.what);
    RunResult run = AddToNew(form.make(SourceText(all)));
    EXPECT_TRUE(Ran(run, 0, NewLibraryLines(all)));
    EXPECT_TRUE(SameBytes(work_.Read("LIB.VAR"), LibraryOf(all).Bytes()));
  }
}

// A variant longer than what is read ahead at once whose last line that
// much of it cuts: the variant comes whole, and every one after it.
TEST_F(LongTextTest, AVariantCutInItsLastLineByWhatIsReadAheadComesWhole) {
  constexpr std::size_t kReadAtOnce = 512 << 10;  // the reading ahead's window
  Variant huge{2000, false, "huge", {}};
  auto cut_at = [&huge] {
    const std::string text = VariantText(huge);
    return text.size() - 5;  // after "q t" of "q tail\r\n", the last line
  };
  // Examples of 58 bytes of text each; the first one's sentence longer by
  // what puts the cut where it should be.
  huge.examples.assign(kReadAtOnce / 58, {std::string(40, 's'), {{7, 0, 'q', "tail"}}});
  huge.examples.front().text.resize(40 + (kReadAtOnce - cut_at()), 's');
  ASSERT_EQ(cut_at(), kReadAtOnce);
  std::vector<Variant> all{LongRun().front(), huge};
  all.insert(all.end(), LongRun().begin() + 1, LongRun().end());
  // The window counts characters: in UTF-8 with CR LF the cut is the same.
  for (const std::string& text : {SourceText(all), Cp866ToUtf8ByLibc(SourceText(all))}) {
    RunResult run = AddToNew(text);
    EXPECT_TRUE(Ran(run, 0, NewLibraryLines(all)));
    EXPECT_TRUE(SameBytes(work_.Read("LIB.VAR"), LibraryOf(all).Bytes()));
  }
}

// The questions come at their variants, with every line before them shown,
// whatever has been read ahead meanwhile.
TEST_F(LongTextTest, TheReplaceQuestionsOfALongTextComeAtTheirVariants) {
  std::vector<Variant> held = {LongRun()[99], LongRun()[1299]};
  held[0].note = "old 100";
  held[1].note = "old 1300";
  for (const char* answers : {"yn", "ny"}) {
    SCOPED_TRACE(answers);
    work_.Write("LIB.VAR", LibraryOf(held).Bytes());
    work_.Write("src.txt", SourceText(LongRun()));
    RunResult run = work_.Run({"a", "LIB.VAR", "src.txt"}, answers);
    std::vector<std::string> lines{say::AddHeading("LIB.VAR"), say::Opening("LIB.VAR")};
    std::string progress;
    for (const Variant& v : LongRun()) {
      progress += Progress(v);
      if (v.number != 100 && v.number != 1300) continue;
      const char answer = answers[v.number == 100 ? 0 : 1];
      lines.push_back(progress + say::ReplaceQuestion(v.number) + answer);
      progress.clear();
    }
    lines.push_back(progress);
    EXPECT_TRUE(Ran(run, 0, lines));
    LibraryImage stored = LibraryOf(held);
    for (const Variant& v : LongRun()) {
      const bool kept =
          (v.number == 100 && answers[0] == 'n') || (v.number == 1300 && answers[1] == 'n');
      if (!kept) stored.Put(v);
    }
    EXPECT_TRUE(SameBytes(work_.Read("LIB.VAR"), stored.Close().Bytes()));
  }
}

bool ModesAsBefore(const termios& now, const termios& before) {
  return now.c_lflag == before.c_lflag && now.c_iflag == before.c_iflag &&
         now.c_oflag == before.c_oflag && now.c_cc[VMIN] == before.c_cc[VMIN] &&
         now.c_cc[VTIME] == before.c_cc[VTIME];
}

// At a terminal, with the text read ahead and the screen written behind:
// every end at a question far into the text takes back what the run
// stored, restores the terminal and leaves no journal; an answer goes on
// to the end.
TEST_F(LongTextTest, EveryEndAtAQuestionFarIntoALongTextAtATerminal) {
  Variant held = LongRun()[1299];
  held.note = "old 1300";
  const std::string before = LibraryOf({held}).Bytes();
  work_.Write("src.txt", SourceText(LongRun()));
  std::vector<Ending> endings = {Keys("y", 0), Keys("n", 0)};
  endings.insert(endings.end(), kBreaks.begin(), kBreaks.end());
  for (const Ending& ending : endings) {
    SCOPED_TRACE(ShowHex(ending.what));
    work_.Write("LIB.VAR", before);
    testsupport::PtyOptions options;
    options.directory = work_.path();
    testsupport::PtySession session({"a", "LIB.VAR", "src.txt"}, options);
    ASSERT_TRUE(session.WaitFor(say::ReplaceQuestion(1300)));
    ASSERT_TRUE(session.WaitForKeyMode());
    ending.act(session);
    EXPECT_EQ(session.Wait(), ending.exit_code);
    EXPECT_TRUE(ModesAsBefore(session.Modes(), session.StartModes()));
    EXPECT_FALSE(work_.Exists("LIB.VAR-journal"));
    if (ending.exit_code != 0) {
      EXPECT_TRUE(SameBytes(work_.Read("LIB.VAR"), before));
      continue;
    }
    LibraryImage stored = LibraryOf({held});
    for (const Variant& v : LongRun()) {
      if (v.number != 1300 || std::string(ending.what) == "y") stored.Put(v);
    }
    EXPECT_TRUE(SameBytes(work_.Read("LIB.VAR"), stored.Close().Bytes()));
    EXPECT_TRUE(session.Screen().ends_with(Progress(LongRun().back())));
  }
}

}  // namespace
}  // namespace kelvor::e2e
