// The export command from the command line: the text file it writes, the
// way back through add, files it must not write, and damaged records.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>

#include "e2e/library_fixtures.h"

namespace kelvor::e2e {
namespace {

// A record put together byte by byte, for what add never stores: one
// example with the given marks and any graded byte.
std::string RawRecord(std::uint16_t number, int graded, const std::string& note,
                      const std::string& text, const std::string& marks) {
  // The order of the fields is the record's layout, with the note last. The cast lets graded be
  // any byte, such as 2, where a Variant has only true or false.
  return Le(6960, 2) + Le(1, 2) + Le(10, 2) + Le(5, 2) + Counted(text) + Counted(marks) +
         static_cast<char>(graded) + Le(number, 2) + Counted(note);
}

// Variants of every shape the grammar allows.
std::vector<Variant> RoundTripVariants() {
  // Twelve examples make the count line of the text two digits long.
  Variant many{300, false, "many", {}};
  for (int i = 0; i < 12; ++i) many.examples.push_back({"Example " + std::to_string(i), {}});
  for (Example& e : many.examples) e.marks.push_back({0, 0, 'E', "e"});
  Variant crowded{65535, true, "crowded", {{std::string(255, 'w'), {}}}};
  // The marks start at 0, 13, 26 and so on up to 19 * 13 = 247, which still lies inside the
  // sentence of 255 characters; i % 4 runs through the values 0 to 3.
  for (int i = 0; i < 20; ++i) {
    crowded.examples[0].marks.push_back({i * 13, i % 4, static_cast<char>('a' + i), "t u"});
  }
  // The last variant takes the low end: number 0 and an empty note, beside 65535 and the longest
  // sentence in crowded.
  return {kOne, kTwo, kTen, kSeven, many, crowded, {0, false, "", {{"x", {{0, 3, '!', "four"}}}}}};
}

// Gives each test its own directory, which is also the current directory of the runs, so the
// exported VarN.txt files are read back through work_.
class ExportTest : public ::testing::Test {
 protected:
  // The library may be a path outside work_; the text file still lands in work_, as the first test
  // shows.
  RunResult Export(const std::string& argument, const std::string& library = "LIB.VAR") {
    return work_.Run({"e", library, argument});
  }
  Workdir work_;
};

TEST_F(ExportTest, WritesTheVariantIntoTheCurrentDirectory) {
  testsupport::TempDir elsewhere;
  const std::string library = elsewhere / "LIB.VAR";
  const std::string bytes = LibraryOf({kSeven, kOne, kTwo}).Bytes();
  WriteFile(library, bytes);
  // The old file is longer than the new text, so a write that did not cut it off would leave a
  // tail of dots and fail the comparison.
  work_.Write("Var1.txt", "an older file, longer than the new one" + std::string(2000, '.'));
  EXPECT_TRUE(Ran(Export("1", library), 0, {say::Opening(library)}));
  EXPECT_EQ(work_.Read("Var1.txt"), VariantText(kOne));
  // The command letter works in upper case too, and words after the number are ignored.
  EXPECT_TRUE(Ran(work_.Run({"E", library, "2", "surplus"}), 0, {say::Opening(library)}));
  EXPECT_EQ(work_.Read("Var2.txt"), VariantText(kTwo));
  EXPECT_FALSE(testsupport::FileExists(elsewhere / "Var1.txt"));
  EXPECT_EQ(ReadFile(library), bytes);
}

TEST_F(ExportTest, TheExactLayout) {
  work_.Write("LIB.VAR", LibraryOf({kOne}).Bytes());
  EXPECT_EQ(Export("1").exit_code, 0);
  // After the banner come the sign with the note, the count of examples, and for each example its
  // sentence, its count of marks and two lines for each mark. A mark with an empty text keeps the
  // space after its character, as in the first example.
  EXPECT_EQ(work_.Read("Var1.txt"), Str("▓▓▓▓▓ Вариант 1 ▓▓▓▓▓\r\n"
                                        "+Безударные гласные\r\n"
                                        "2\r\n"
                                        "Серая мышка сидила в норке.\r\n"
                                        "1\r\n"
                                        "15 0\r\n"
                                        "е \r\n"
                                        "По дароге шли рибята.\r\n"
                                        "2\r\n"
                                        "4 1\r\n"
                                        "о дор\r\n"
                                        "15 2\r\n"
                                        "е ре\r\n"_cp866));
}

TEST_F(ExportTest, ArgumentsThatFindNoVariant) {
  // Var5 is in the library, so "05" and "+5" would find it if the argument were read as a number.
  const std::string bytes = LibraryOf({kSeven, {5, true, "", {}}}).Bytes();
  work_.Write("LIB.VAR", bytes);
  for (std::string argument : {"05", "+5", "abc", "8", "Var5"}) {
    EXPECT_TRUE(Ran(Export(argument), 1, {say::Opening("LIB.VAR"), say::NotInLibrary(argument)}));
  }
  EXPECT_TRUE(Ran(work_.Run({"e", "LIB.VAR"}), 1, {say::Opening("LIB.VAR"), say::kNoNumber}));
  EXPECT_EQ(work_.Read("LIB.VAR"), bytes);
  // A refused export must not leave an empty file behind under the name it would have used.
  EXPECT_FALSE(work_.Exists("Var05.txt"));
  EXPECT_FALSE(work_.Exists("Var.txt"));
}

TEST_F(ExportTest, ExportThenAddGivesTheSameRecord) {
  const std::vector<Variant> variants = RoundTripVariants();
  const LibraryImage original = LibraryOf(variants);
  work_.Write("LIB.VAR", original.Bytes());
  for (const Variant& v : variants) {
    SCOPED_TRACE(v.number);
    const std::string argument = std::to_string(v.number);
    ASSERT_EQ(Export(argument).exit_code, 0);
    const std::string text = work_.Read("Var" + argument + ".txt");
    EXPECT_EQ(text, VariantText(v));
    // Into a new library ...
    std::remove(work_.Path("NEW.VAR").c_str());
    // NEW.VAR was removed just before, so the "y" answers the question about creating it, and no
    // record of the previous variant is left in it.
    EXPECT_EQ(work_.Run({"a", "NEW.VAR", "Var" + argument + ".txt"}, "y").exit_code, 0);
    // The expected library takes the record's bytes from the original image, so the way through
    // the text has to give back the same record byte for byte.
    EXPECT_EQ(work_.Read("NEW.VAR"),
              LibraryImage().Put(Key(v.number), original.Record(Key(v.number))).Close().Bytes());
  }
  // ... and back into the one it came from, replacing it.
  work_.Write("back.txt", work_.Read("Var1.txt"));
  // Here the "y" answers the replace question, which is printed on the same line as the progress
  // of the variant.
  EXPECT_TRUE(Ran(work_.Run({"a", "LIB.VAR", "back.txt"}, "y"), 0,
                  {say::AddHeading("LIB.VAR"), say::Opening("LIB.VAR"),
                   Progress(kOne) + say::ReplaceQuestion(1) + "y"}));
  LibraryImage replaced = original;
  replaced.Put(Key(1), original.Record(Key(1))).Close();
  EXPECT_EQ(work_.Read("LIB.VAR"), replaced.Bytes());
}

// In a UTF-8 locale the export is the C locale's text in UTF-8 with LF
// line ends, and the add reads it back to the same record in that locale
// and in the C locale alike; every character of the code page's upper
// half goes there and back.
TEST_F(ExportTest, InAUtf8LocaleTheExportIsUtf8AndAddsBackTheSameRecord) {
  std::string upper_half;
  // The counter is an int because an unsigned char could never pass 0xFF and the loop would not
  // end.
  for (int c = 0x80; c <= 0xFF; ++c) upper_half += static_cast<char>(c);
  std::vector<Variant> variants = RoundTripVariants();
  // The same 128 characters serve as note and as sentence, so both places are converted in both
  // directions.
  variants.push_back({500, true, upper_half, {{upper_half, {{3, 1, 'z', Str("ёж"_cp866)}}}}});
  const LibraryImage original = LibraryOf(variants);
  work_.Write("LIB.VAR", original.Bytes());
  const std::vector<std::string> utf8 = {"LANG=C.UTF-8"};
  for (const Variant& v : variants) {
    SCOPED_TRACE(v.number);
    const std::string argument = std::to_string(v.number);
    const std::string file = "Var" + argument + ".txt";
    ASSERT_EQ(work_.Run({"e", "LIB.VAR", argument}, "", utf8).exit_code, 0);
    EXPECT_TRUE(SameBytes(work_.Read(file), Utf8Face(VariantText(v))));
    // Computed once, outside the loop over locales, because the stored record must not depend on
    // the locale that reads the text.
    const std::string record =
        LibraryImage().Put(Key(v.number), original.Record(Key(v.number))).Close().Bytes();
    // The file was exported in UTF-8 and is not written again for the C locale, so the second add
    // has to read UTF-8 text there too.
    for (const std::vector<std::string>& locale : {utf8, std::vector<std::string>{"LC_ALL=C"}}) {
      SCOPED_TRACE(locale[0]);
      std::remove(work_.Path("NEW.VAR").c_str());
      EXPECT_EQ(work_.Run({"a", "NEW.VAR", file}, "y", locale).exit_code, 0);
      EXPECT_TRUE(SameBytes(work_.Read("NEW.VAR"), record));
    }
  }
}

// ---- Files export must not or cannot write ----

TEST_F(ExportTest, AKeyHoldingASlashWritesNothing) {
  LibraryImage crafted;
  // Keys made from a number hold only digits after "Var", so these two have to be put into the
  // image by hand.
  crafted.Put("Var1/x", RecordBytes(kOne)).Put("Var../../escape", RecordBytes(kTwo)).Close();
  work_.Write("LIB.VAR", crafted.Bytes());
  // With the directory Var1 in place the path Var1/x.txt could be created; without it the export
  // would fail for the missing directory and the test would prove nothing about the slash.
  ASSERT_EQ(::mkdir(work_.Path("Var1").c_str(), 0755), 0);
  EXPECT_TRUE(Ran(Export("1/x"), 1, {say::Opening("LIB.VAR"), say::FileError("Var1/x.txt")}));
  EXPECT_FALSE(work_.Exists("Var1/x.txt"));
  EXPECT_TRUE(Ran(Export("../../escape"), 1,
                  {say::Opening("LIB.VAR"), say::FileError("Var../../escape.txt")}));
  EXPECT_EQ(work_.Read("LIB.VAR"), crafted.Bytes());
}

TEST_F(ExportTest, AFileThatCannotBeWrittenIsReported) {
  work_.Write("LIB.VAR", LibraryOf({kSeven}).Bytes());
  // A directory already has the name the text file needs, so the file cannot take it.
  ASSERT_EQ(::mkdir(work_.Path("Var7.txt").c_str(), 0755), 0);
  EXPECT_TRUE(Ran(Export("7"), 1, {say::Opening("LIB.VAR"), say::FileError("Var7.txt")}));
  // The name has to be free again, or the runs below would fail because of the directory and not
  // because of the failing write.
  ASSERT_EQ(::rmdir(work_.Path("Var7.txt").c_str()), 0);

  // The text goes into a file of its own first, which then takes the name.
  auto prepare = [] {};
  for (const std::string mode : {"enospc", "eio"}) {
    // The fault hits the writes to exptemp.kvx, but the message must name Var7.txt, the file the
    // user asked for.
    RunResult run =
        RunFailing(work_, prepare, {"e", "LIB.VAR", "7"}, {"write", "exptemp.kvx"}, mode);
    EXPECT_TRUE(Ran(run, 1, {say::Opening("LIB.VAR"), say::FileError("Var7.txt")})) << mode;
  }
  EXPECT_EQ(work_.Read("LIB.VAR"), LibraryOf({kSeven}).Bytes());
}

// ---- Records that add never writes ----

TEST_F(ExportTest, DamagedRecords) {
  const std::string full = MarksBytes({{0, 1, 'a', "bc"}});
  LibraryImage crafted;
  // Var1 has the graded byte 2, which must show as "+". In Var2 the first byte of the marks
  // becomes 3 and three loose bytes follow the one whole mark; the export must write that mark
  // alone, with the count 1. Var3 has no mark bytes at all and must give the count 0.
  crafted.Put("Var1", RawRecord(1, 2, "two", "abc", full))
      .Put("Var2", RawRecord(2, 0, "", "abc", Str("\x03") + full.substr(1) + "xyz"))
      .Put("Var3", RawRecord(3, 1, "", "abc", ""))
      .Put("Var4", Le(0x1234, 2) + RecordBytes(kOne).substr(2))
      .Put("Var5", Le(0, 2))
      .Close();
  work_.Write("LIB.VAR", crafted.Bytes());
  struct Case {
    std::string argument, text;
  };
  const Case cases[] = {
      {"1", Join({"▓▓▓▓▓ Вариант 1 ▓▓▓▓▓"_cp866, "\r\n+two\r\n1\r\nabc\r\n1\r\n0 1\r\na bc\r\n"})},
      {"2", Join({"▓▓▓▓▓ Вариант 2 ▓▓▓▓▓"_cp866, "\r\n-\r\n1\r\nabc\r\n1\r\n0 1\r\na bc\r\n"})},
      {"3", Join({"▓▓▓▓▓ Вариант 3 ▓▓▓▓▓"_cp866, "\r\n+\r\n1\r\nabc\r\n0\r\n"})},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(Ran(Export(c.argument), 0, {say::Opening("LIB.VAR")})) << c.argument;
    EXPECT_EQ(work_.Read("Var" + c.argument + ".txt"), c.text) << c.argument;
  }
  // An unreadable record is reported in the same words as a number that is not in the library, and
  // no text file appears.
  for (std::string argument : {"4", "5"}) {
    EXPECT_TRUE(Ran(Export(argument), 1, {say::Opening("LIB.VAR"), say::NotInLibrary(argument)}));
    EXPECT_FALSE(work_.Exists("Var" + argument + ".txt"));
  }
  EXPECT_EQ(work_.Read("LIB.VAR"), crafted.Bytes());
}

}  // namespace
}  // namespace kelvor::e2e
