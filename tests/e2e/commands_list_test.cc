// The list command from the command line: the rows, the key order, the
// header again every 20 rows, the pause there when the list is shown on a
// terminal (and no pause when it goes to a file or a pipe), and damaged
// records.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include "e2e/library_fixtures.h"
#include "support/pty_session.h"

namespace kelvor::e2e {
namespace {

using testsupport::PtyOptions;
using testsupport::PtySession;

// Runs the l command on libraries built in memory and compares the whole output with lines put
// together here. Row formats one variant and Listing joins such rows to the opening lines,
// repeating the column header after each twentieth row. Tests store a library through the fixture
// and then either run the command with its output captured, where it must not wait, or drive it in
// a PtySession, where it stops after 20 rows until Enter. In a session the test has to wait for
// the twentieth row and for key mode before it types.
std::string Row(const Variant& v) {
  std::string number = std::to_string(v.number);
  if (number.size() < 3) number.insert(0, 3 - number.size(), ' ');
  return number + "     " + (v.graded ? "+" : "-") + "    " + v.note;
}

// Variants 100, 101, ... with notes, whose key order is their number order.
std::vector<Variant> Numbered(int count) {
  std::vector<Variant> variants;
  for (int i = 0; i < count; ++i) {
    // Keys are compared as text, so numbers of equal length are needed for the two orders to
    // agree. That holds up to 900 variants: Var1000 would come before Var101.
    variants.push_back(
        {static_cast<std::uint16_t>(100 + i), i % 2 == 0, "note " + std::to_string(i), {}});
  }
  return variants;
}

// The list of these variants, with the column header again after every
// 20 rows.
std::vector<std::string> Listing(const std::vector<Variant>& variants) {
  std::vector<std::string> lines = say::ListStart("LIB.VAR", static_cast<int>(variants.size()));
  for (std::size_t i = 1; i <= variants.size(); ++i) {
    lines.push_back(Row(variants[i - 1]));
    // The header also follows when the twentieth row is the last one, so a list of 20 ends with a
    // header that has no rows under it.
    if (i % 20 == 0) lines.insert(lines.end(), {"", say::kColumns});
  }
  return lines;
}

class ListTest : public ::testing::Test {
 protected:
  // By default the command gets no input at all, so a list that waited for a key would find none.
  RunResult List(const std::string& input = "") { return work_.Run({"l", "LIB.VAR"}, input); }
  void Store(const std::vector<Variant>& variants) {
    work_.Write("LIB.VAR", LibraryOf(variants).Bytes());
  }
  // Without an output file the list goes to the terminal itself and pauses; with one, only the
  // session runs at a terminal.
  PtyOptions AtTerminal(const std::string& output_file = "") const {
    PtyOptions options;
    options.directory = work_.path();
    options.output_file = output_file;
    return options;
  }
  Workdir work_;
};

TEST_F(ListTest, AnEmptyLibrary) {
  Store({});
  EXPECT_TRUE(Ran(List(), 0, say::ListStart("LIB.VAR", 0)));
}

TEST_F(ListTest, RowsInKeyOrder) {
  // The variants are stored out of order and differ in length, so that text order and number order
  // part: Var1, Var10, Var1234, Var2, Var65535, Var7.
  const Variant seven{7, true, "abc", {}}, big{1234, false, "wide", {}}, top{65535, true, "", {}};
  const Variant two{2, false, "", {}}, ten{10, true, Str("Повторение"_cp866), {}};
  const Variant one{1, true, Str("Безударные гласные"_cp866), {{"x", {{0, 0, 'y', ""}}}}};
  Store({seven, two, big, ten, one, top});
  // Numbers are padded to three places and longer ones push their row to the right. A row with an
  // empty note keeps its four trailing spaces.
  EXPECT_TRUE(
      Ran(List(), 0,
          Rows(say::ListStart("LIB.VAR", 6),
               {"  1     +    " + one.note, " 10     +    " + ten.note, "1234     -    wide",
                "  2     -    ", "65535     +    ", "  7     +    abc"})));
}

// The widest row: a five-digit number and a note of 255 characters.
TEST_F(ListTest, TheWidestRowIsWhole) {
  // The row comes to 5 + 5 + 1 + 4 + 255 = 270 characters, more than a counted string with a
  // one-byte length could hold.
  const Variant wide{65535, false, std::string(255, 'w'), {}};
  Store({wide});
  EXPECT_TRUE(Ran(List(), 0, Rows(say::ListStart("LIB.VAR", 1), {Row(wide)})));
}

TEST_F(ListTest, OneVariantUsesTheSameWords) {
  Store({kSeven});
  EXPECT_TRUE(Ran(work_.Run({"l", "LIB.VAR", "surplus", "words"}), 0,
                  Rows(say::ListStart("LIB.VAR", 1), {"  7     +    ab"})));
}

TEST_F(ListTest, APipedListRepeatsTheHeaderAndNeverWaits) {
  // The counts lie on both sides of the repeats: 19 rows have no second header, 20 and 21 have
  // one, 40 and 41 have two.
  for (int count : {19, 20, 21, 40, 41}) {
    SCOPED_TRACE(count);
    std::vector<Variant> variants = Numbered(count);
    Store(variants);
    // One Enter is offered for each place where a terminal would pause, 41 / 20 = 2 for the last
    // count. The run after it offers none, and both must print the same.
    EXPECT_TRUE(
        Ran(List(std::string(static_cast<std::size_t>(count / 20), '\r')), 0, Listing(variants)));
    EXPECT_TRUE(Ran(List(), 0, Listing(variants)));
  }
}

// The keys waiting in a batch job's input are not read: a Ctrl-C among
// them ends nothing.
TEST_F(ListTest, APipedListLeavesTheKeysUnread) {
  // With 25 rows the list passes one place where it would pause at a terminal, and so would meet
  // the Ctrl-C if it read its input.
  std::vector<Variant> variants = Numbered(25);
  Store(variants);
  EXPECT_TRUE(Ran(List("ab\x03\r"), 0, Listing(variants)));
}

TEST_F(ListTest, OutputRedirectedToAFile) {
  std::vector<Variant> variants = Numbered(21);
  Store(variants);
  testsupport::RunOptions options;
  options.directory = work_.path();
  options.input = "typed at the pause\r";
  options.output_file = work_.Path("out.txt");
  EXPECT_EQ(testsupport::RunKelvor({"l", "LIB.VAR"}, options).exit_code, 0);
  EXPECT_EQ(work_.Read("out.txt"), Output(Listing(variants)));
}

// ---- At a terminal ----

TEST_F(ListTest, TheTerminalPauseWaitsForEnter) {
  // With 20 variants the pause comes though no row is left to show; with 21 one more row follows
  // it.
  for (int count : {20, 21}) {
    SCOPED_TRACE(count);
    std::vector<Variant> variants = Numbered(count);
    Store(variants);
    PtySession session({"l", "LIB.VAR"}, AtTerminal());
    ASSERT_TRUE(session.WaitFor(Row(variants[19]) + "\r\n"));
    // Keys typed before the program has switched the terminal could be echoed by the terminal
    // itself and upset the comparison of the screen.
    ASSERT_TRUE(session.WaitForKeyMode());
    // Up to the pause, the screen shows the start of the whole list.
    EXPECT_EQ(session.Screen(), Output(Listing(variants)).substr(0, session.Screen().size()));
    session.Type("go on");
    // The typed characters are shown, but only Enter ends the pause.
    ASSERT_TRUE(session.WaitFor("go on"));
    session.Type("\r");
    EXPECT_EQ(session.Wait(), 0);
    std::vector<std::string> lines = Listing(variants);
    // Five opening lines and 20 rows come first, so the typed text is the line at index 25, ahead
    // of the empty line and the repeated header.
    lines.insert(lines.begin() + 5 + 20, "go on");
    EXPECT_EQ(session.Screen(), Output(lines)) << ShowHex(session.Screen());
  }
}

TEST_F(ListTest, ARedirectedListAtATerminalDoesNotWait) {
  std::vector<Variant> variants = Numbered(41);
  Store(variants);
  // The 41 rows would pause twice on the screen. Nobody types here, so a list that waited would
  // not come to its end.
  PtySession session({"l", "LIB.VAR"}, AtTerminal(work_.Path("out.txt")));
  EXPECT_EQ(session.Wait(), 0);
  EXPECT_EQ(session.Screen(), "") << ShowHex(session.Screen());
  EXPECT_EQ(work_.Read("out.txt"), Output(Listing(variants)));
}

TEST_F(ListTest, CtrlCAtThePauseEndsWith255) {
  std::vector<Variant> variants = Numbered(25);
  Store(variants);
  PtySession session({"l", "LIB.VAR"}, AtTerminal());
  ASSERT_TRUE(session.WaitFor(Row(variants[19]) + "\r\n"));
  ASSERT_TRUE(session.WaitForKeyMode());
  session.Type("\x03");
  EXPECT_EQ(session.Wait(), 255);
  // The screen stops after the twentieth row: Ctrl-C shows as ^C with a line end, and the header
  // is not repeated.
  EXPECT_EQ(session.Screen(), Output(Rows(say::ListStart("LIB.VAR", 25),
                                          [&] {
                                            std::vector<std::string> rows;
                                            for (int i = 0; i < 20; ++i)
                                              rows.push_back(Row(variants[i]));
                                            return rows;
                                          }())) +
                                  "^C\r\n")
      << ShowHex(session.Screen());
  EXPECT_EQ(work_.Read("LIB.VAR"), LibraryOf(variants).Bytes());
}

// ---- Records that add never writes ----

TEST_F(ListTest, AnyGradedByteButZeroShowsAsGraded) {
  LibraryImage crafted;
  // The second argument sets the graded byte directly, over the false in the variant.
  crafted.Put("Var1", RecordBytes({1, false, "two", {}}, 2))
      .Put("Var2", RecordBytes({2, false, "255", {}}, 255))
      .Close();
  work_.Write("LIB.VAR", crafted.Bytes());
  EXPECT_TRUE(
      Ran(List(), 0, Rows(say::ListStart("LIB.VAR", 2), {"  1     +    two", "  2     +    255"})));
}

TEST_F(ListTest, AnUnreadableRecordEndsTheListAfterTheRowsBeforeIt) {
  // One record is whole but for its first two bytes, the other is only two bytes long.
  for (const std::string& bad : {Le(0x1234, 2) + RecordBytes(kTwo).substr(2), Le(0, 2)}) {
    LibraryImage crafted;
    // As text Var15 sorts between Var1 and Var2, so one good row comes before the bad record and
    // one variant after it is not listed.
    crafted.Put(kOne).Put("Var15", bad).Put(kTwo).Close();
    work_.Write("LIB.VAR", crafted.Bytes());
    // The heading still says 3, as the count covers the bad entry too; the error line takes the
    // place of its row.
    EXPECT_TRUE(
        Ran(List(), 1, Rows(say::ListStart("LIB.VAR", 3), {Row(kOne), say::FileError("LIB.VAR")})));
    EXPECT_EQ(work_.Read("LIB.VAR"), crafted.Bytes());
  }
}

// A record whose reading runs past the end its entry gives is damaged for
// every reader: the list stops at its row with the file error, the export
// finds no variant there, and a delete of another variant changes nothing
// in that.
TEST_F(ListTest, ARecordThatRunsPastItsEntryIsDamagedForEveryReader) {
  const auto one = static_cast<std::int64_t>(RecordBytes(kOne).size());
  const auto seven = static_cast<std::int64_t>(RecordBytes(kSeven).size());
  const std::string made = LibraryOf({kOne, kSeven}).Bytes();
  struct Case {
    std::string what, damaged, other;
    std::vector<std::string> rows_before;
    // The function returns void because ASSERT_NE, used in the first case, leaves its function
    // with a plain return.
    std::function<void(std::string&)> damage;
  };
  const Case cases[] = {
      {"the entry of Var1 one byte short",
       "1",
       "7",
       {},
       [&](std::string& b) {
         // The pattern is the index entry of Var1: its position 12, its size and its key. The
         // search runs from the end, as the index lies behind the records.
         std::size_t at = b.rfind(Le(12, 4) + Le(one, 4) + Counted("Var1"));
         ASSERT_NE(at, std::string::npos);
         // The size is the second field, four bytes in. It becomes one less, so the last byte of
         // the record falls outside its entry.
         b.replace(at + 4, 4, Le(one - 1, 4));
       }},
      {"the note of Var7 running into the index",
       "7",
       "1",
       {Row(kOne)},
       [&](std::string& b) { b[static_cast<std::size_t>(12 + one + seven - 3)] = 20; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bytes = made;
    c.damage(bytes);
    work_.Write("LIB.VAR", bytes);
    std::vector<std::string> rows = c.rows_before;
    rows.push_back(say::FileError("LIB.VAR"));
    EXPECT_TRUE(Ran(List(), 1, Rows(say::ListStart("LIB.VAR", 2), rows)));
    EXPECT_TRUE(Ran(work_.Run({"e", "LIB.VAR", c.damaged}), 1,
                    {say::Opening("LIB.VAR"), say::NotInLibrary(c.damaged)}));
    EXPECT_FALSE(work_.Exists("Var" + c.damaged + ".txt"));
    EXPECT_EQ(work_.Read("LIB.VAR"), bytes);
    // Deleting the good variant must work although the other record is damaged. The list then
    // counts one variant and shows only the file error.
    ASSERT_EQ(work_.Run({"d", "LIB.VAR", c.other}).exit_code, 0);
    EXPECT_TRUE(Ran(List(), 1, Rows(say::ListStart("LIB.VAR", 1), {say::FileError("LIB.VAR")})));
  }
}

}  // namespace
}  // namespace kelvor::e2e
