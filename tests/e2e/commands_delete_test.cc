// The delete command from the command line, with the library's bytes
// after each run.
#include <gtest/gtest.h>

#include "e2e/library_fixtures.h"

namespace kelvor::e2e {
namespace {

// Runs the d command on a small library and compares the file's bytes with the expected ones,
// since the printed lines alone would not show a stray write. SetUp puts start_ on disk before
// each test, so no test depends on another. A test that expects a change copies start_, applies
// the same steps to the copy and compares that with what work_ reads back; a refused delete must
// leave the bytes of start_.
class DeleteTest : public ::testing::Test {
 protected:
  void SetUp() override { work_.Write("LIB.VAR", start_.Bytes()); }

  Workdir work_;
  LibraryImage start_ = LibraryOf({kOne, kSeven, kTwo});
};

TEST_F(DeleteTest, DeletesTheIndexEntryOnly) {
  EXPECT_TRUE(
      Ran(work_.Run({"d", "LIB.VAR", "7"}), 0, {say::Opening("LIB.VAR"), say::Deleted("7")}));
  LibraryImage expected = start_;
  expected.Delete("Var7").Close();
  EXPECT_EQ(work_.Read("LIB.VAR"), expected.Bytes()) << ShowHex(work_.Read("LIB.VAR"));
  // The file does not shrink: a delete gives no space back.
  EXPECT_EQ(work_.Read("LIB.VAR").size(), start_.Bytes().size());
  EXPECT_TRUE(Ran(
      work_.Run({"l", "LIB.VAR"}), 0,
      Rows(say::ListStart("LIB.VAR", 2), {Join({"  1     +    ", kOne.note}), "  2     -    "})));
}

TEST_F(DeleteTest, KeysThatMatchNoVariantChangeNothing) {
  // The argument is joined to "Var" as typed and not read as a number: "007" looks for Var007 and
  // "Var7" for VarVar7, and neither is a key here.
  for (std::string argument : {"007", "+7", "7x", "x", "8", "Var7"}) {
    EXPECT_TRUE(Ran(work_.Run({"d", "LIB.VAR", argument}), 1,
                    {say::Opening("LIB.VAR"), say::NoSuchVariant("Var" + argument)}));
    EXPECT_EQ(work_.Read("LIB.VAR"), start_.Bytes());
  }
  EXPECT_TRUE(Ran(work_.Run({"d", "LIB.VAR"}), 1, {say::Opening("LIB.VAR"), say::kNoNumber}));
  EXPECT_EQ(work_.Read("LIB.VAR"), start_.Bytes());
  EXPECT_FALSE(work_.Exists("LIB.VAR-journal"));
}

TEST_F(DeleteTest, DeletingTwiceFindsNothingTheSecondTime) {
  EXPECT_EQ(work_.Run({"D", "LIB.VAR", "7"}).exit_code, 0);
  // The second run is held against this state and not against start_, which the first run has
  // already left behind.
  const std::string once = work_.Read("LIB.VAR");
  EXPECT_TRUE(Ran(work_.Run({"d", "LIB.VAR", "7"}), 1,
                  {say::Opening("LIB.VAR"), say::NoSuchVariant("Var7")}));
  EXPECT_EQ(work_.Read("LIB.VAR"), once);
}

TEST_F(DeleteTest, DeletingTheOnlyVariantKeepsHeaderIndexAndBackLink) {
  work_.Write("LIB.VAR", LibraryOf({kSeven}).Bytes());
  EXPECT_EQ(work_.Run({"d", "LIB.VAR", "7"}).exit_code, 0);
  // The bytes are written out here and not built by LibraryImage, so this check does not lean on
  // that helper.
  EXPECT_EQ(work_.Read("LIB.VAR"),
            testsupport::Hex("46 42 50 52 2F 00 00 00 28 00 00 00"
                             "30 1B 01 00 0A 00 05 00 03 43 61 74 09 01 02 01 78 00 79 20 20 20 01 "
                             "07 00 02 61 62"
                             "00 00 08 00 08 00 00 46 42 42 4C 37 00 00 00"
                             "56 61 72 37 00 46 42 42 4C 44 00 00 00"))
      << ShowHex(work_.Read("LIB.VAR"));
  EXPECT_TRUE(Ran(work_.Run({"l", "LIB.VAR"}), 0, say::ListStart("LIB.VAR", 0)));
}

TEST_F(DeleteTest, ADeletedVariantCanBeAddedAgain) {
  EXPECT_EQ(work_.Run({"d", "LIB.VAR", "7"}).exit_code, 0);
  work_.Write("src.txt", SourceText({kSeven}));
  // No answer is supplied: the key is gone from the index, so the add has nothing to ask about
  // replacing.
  EXPECT_TRUE(Ran(work_.Run({"a", "LIB.VAR", "src.txt"}), 0,
                  {say::AddHeading("LIB.VAR"), say::Opening("LIB.VAR"), Progress(kSeven)}));
  LibraryImage expected = start_;
  // One Close for each run, the delete's and then the add's, in the order the commands ran.
  expected.Delete("Var7").Close();
  expected.Put(kSeven).Close();
  EXPECT_EQ(work_.Read("LIB.VAR"), expected.Bytes());
}

TEST_F(DeleteTest, OutputRedirectedToAFile) {
  testsupport::RunOptions options;
  options.directory = work_.path();
  options.output_file = work_.Path("out.txt");
  EXPECT_EQ(testsupport::RunKelvor({"d", "LIB.VAR", "2"}, options).exit_code, 0);
  EXPECT_EQ(work_.Read("out.txt"), Output({say::Opening("LIB.VAR"), say::Deleted("2")}));
}

}  // namespace
}  // namespace kelvor::e2e
